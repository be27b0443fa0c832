// Running a command line or the shell for the user, and the host hand-off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher.h"
#include "platform/parent_memory.h"
#include "state/state.h"

namespace qiv {

// Runs CommandLine (or the shell, for actShell) with everything around it: the screen handed
// back, the echo line, the program, the optional key wait and the system's screen taken back.
// Returns the redraw it asks for.
Redraw RunCommandLine(State& st);
// Runs the command-interpreter tail through the host parent, when there is one, or through the
// interpreter. `inserted` marks the bytes of the tail that a macro inserted. Returns what the
// bottom row is to say afterwards: why the command did not run or was given up, else empty.
std::string LaunchCommand(State& st, std::string_view tail, const std::vector<TextSpan>& inserted);
// Writes a message on the bottom row, where it stays until something is drawn there again.
void SayOnBottomRow(State& st, std::string_view text);
// The bottom row's message for a command whose inserted text (by `macro`) the cut to 127
// bytes would shorten.
std::string TooLongMessage(char macro);
// Whether the parent's host area holds the host signature (8, then "QIVF  !!").
bool HostPresent(ParentMemory& memory, std::uint16_t parent_psp);
// Writes the host area: the own PSP and block size, the tail's length, its bytes and 0Dh.
void PassToHost(ParentMemory& memory, std::uint16_t parent_psp, std::uint16_t own_psp,
                std::uint16_t block_size, std::string_view tail);

}  // namespace qiv
