// Start-up, the command line, the usage screen, the return path and the exit step of the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "commands/parent_return.h"
#include "state/state.h"

namespace qiv {

inline constexpr std::string_view kVersion = "1.03";

// Registers RestoreAtExit, records the start directory and splits the program path; a current
// directory that cannot be read is the error (invalid drive).
Status CaptureStartState(State& st);
// Reads the DOS-style arguments (Shift-JIS words); may end the run through the usage screen.
void ParseCommandLine(State& st, const std::vector<std::string>& args);
// The usage lines, with the message first when it is not empty (Shift-JIS, "\n" line ends).
std::string UsageText(std::string_view program_name, std::string_view message);
// Sets the screen mode and the layout values.
void ComputeScreenLayout(State& st);
// The exit step registered by CaptureStartState.
void RestoreAtExit(State& st);

}  // namespace qiv
