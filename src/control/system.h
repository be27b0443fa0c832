// The run of the system on a given platform: the start-up order, the main loop, and every way out
// through the chain of exit steps.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"

namespace qiv {

// What the host adds around the run.
struct RunHooks {
  // Instead of browsing, print the configuration as read (host option --print-config).
  bool print_config = false;
  // Where --print-config writes (UTF-8).
  std::function<void(std::string_view)> print;
};

// Runs start-up, the main loop and the exit steps; returns the exit status. `dos_args` are the
// DOS-style arguments in Shift-JIS.
int RunSystem(State& st, const std::vector<std::string>& dos_args, const RunHooks& hooks);

// The line a run-time error leaves on standard error (UTF-8).
std::string RunTimeErrorLine(int code, std::string_view what, std::string_view dos_path);

}  // namespace qiv
