// The run of the system on a given platform: the start-up order, the main loop, and every way out
// through the chain of exit steps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/lint.h"
#include "state/state.h"

namespace qiv {

// What the host adds around the run.
struct RunHooks {
  // Instead of browsing, print the configuration as read (host option --print-config).
  bool print_config = false;
  // Where --print-config writes (UTF-8); a write fault when it cannot.
  std::function<Status(std::string_view)> print;
  // Instead of browsing, list the configuration lines that are ignored or may be misread
  // (host option --check-config); the run ends with status 1 when any is listed.
  bool check_config = false;
  // Receives the findings of --check-config and --print-config, with the DOS path of the file.
  std::function<void(const std::vector<ConfigFinding>&, std::string_view)> findings;
  // Called when the search finds no configuration file (no /c given), before the usage screen.
  std::function<void()> no_config;
  // Called after the usage screen has been written, before the exit steps (the log directory
  // is in the state when it was the one not found).
  std::function<void(const State&)> after_usage;
  // Instead of browsing, run this once the log directory is resolved (host option --grep); its
  // value is the exit status.
  std::function<int(State&)> after_log_dir;
  // The configuration is in the state already (tests, benchmarks): no file is searched or read.
  bool configuration_given = false;
};

// The start-up order up to the main loop (steps 1 to 10), as the run and the tests take it: the
// screen layer, the key texts, the start state, the command line (`dos_args`, Shift-JIS words),
// the configuration, the screen layout, the log directory, the directory list, the main-loop
// state, and the terminal taken. A value when the run ends there (--print-config,
// --check-config); an error when the start directory or the terminal cannot be had (its DOS
// error number and what failed); every other ending leaves by an exception.
StatusOr<std::optional<int>> StartUp(State& st, const std::vector<std::string>& dos_args,
                                     const RunHooks& hooks);

// Runs start-up, the main loop and the exit steps; returns the exit status. `dos_args` are the
// DOS-style arguments in Shift-JIS.
int RunSystem(State& st, const std::vector<std::string>& dos_args, const RunHooks& hooks);

// The line a run-time error leaves on standard error (UTF-8).
std::string RunTimeErrorLine(int code, std::string_view what, std::string_view dos_path);

}  // namespace qiv
