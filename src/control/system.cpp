#include "control/system.h"

#include <optional>

#include "config/config.h"
#include "control/main_loop.h"
#include "control/startup.h"
#include "dirpane/dir_list.h"
#include "dirpane/dirpane.h"
#include "platform/encoding.h"
#include "platform/errors.h"

namespace qiv {

namespace {

// Step 6: the configuration read from the file the search finds. A value when the run ends here
// (--print-config, --check-config); an error when the file found cannot be read.
StatusOr<std::optional<int>> ReadConfiguration(State& st, const RunHooks& hooks) {
  ConfigInputs in{st.start.cmd_cfg_file.view(), st.start.program_dir.view(),
                  st.start.program_name.view()};
  Str255 not_found;
  const bool log_dir_given = !st.cfg.settings.cmd_log_dir.empty();
  const StatusOr<bool> loaded = LoadConfiguration(in, st.dos, st.keyboard, st.cfg, not_found);
  if (!loaded.ok()) return loaded.status();
  if (!*loaded) {
    // A first run: the search found nothing (a file named with /c is the user's own business).
    // The hint follows the usage text, so that both together still begin with its message.
    throw UsageRequest{not_found, st.start.cmd_cfg_file.empty()};
  }
  if (hooks.print_config || hooks.check_config) {
    const std::vector<ConfigFinding> findings =
        LintConfigFile(st.dos, st.cfg.config_path, log_dir_given);
    if (hooks.print_config && hooks.print) {
      if (Status s = hooks.print(DescribeConfiguration(st.cfg, st.cfg.settings.cmd_log_dir));
          !s.ok()) {
        return s;
      }
    }
    if (hooks.findings) hooks.findings(findings, st.cfg.config_path.view());
    return std::optional<int>(hooks.check_config && !findings.empty() ? 1 : 0);
  }
  return std::optional<int>();
}

}  // namespace

StatusOr<std::optional<int>> StartUp(State& st, const std::vector<std::string>& dos_args,
                                     const RunHooks& hooks) {
  // 1. The screen layer records the mode in force and registers its exit step.
  st.screen.Start();
  st.exit.Register([&st] { st.screen.Exit(); });
  // 2, 3. The function-key and editing-key texts as the user had them.
  st.keyboard.SaveFunctionKeys(st.keyboard.saved_function_keys);
  st.keyboard.SaveEditKeys(st.keyboard.saved_edit_keys);
  // 4, 5.
  if (Status s = CaptureStartState(st); !s.ok()) return s;
  ParseCommandLine(st, dos_args);
  // 6. The configuration (the command line's log directory is already in cmd_log_dir).
  if (!hooks.configuration_given) {
    StatusOr<std::optional<int>> status = ReadConfiguration(st, hooks);
    if (!status.ok() || status->has_value()) return status;
  }
  // 7 to 9.
  ComputeScreenLayout(st);
  ResolveLogDir(st);
  if (hooks.after_log_dir) return std::optional<int>(hooks.after_log_dir(st));
  BuildDirList(st);
  // 10. The main loop starts in directory or split mode.
  InitMainLoopState(st);
  // The terminal is taken over just before the first full screen.
  if (st.terminal) {
    if (Status s = st.terminal->Take(); !s.ok()) return s;
  }
  return std::optional<int>();
}

std::string RunTimeErrorLine(int code, std::string_view what, std::string_view dos_path) {
  std::string line = "qiv98: run-time error " + std::to_string(code) + ": " + std::string(what);
  if (!dos_path.empty()) line += " (" + SjisToUtf8(dos_path) + ")";
  line += "\n";
  return line;
}

int RunSystem(State& st, const std::vector<std::string>& dos_args, const RunHooks& hooks) {
  int status = 0;
  std::string error_line;
  auto on_runtime_error = [&](const RunTimeError& e) {
    if (error_line.empty()) {
      status = e.code;
      error_line = RunTimeErrorLine(e.code, e.what, e.dos_path);
    }
  };
  try {
    const StatusOr<std::optional<int>> done = StartUp(st, dos_args, hooks);
    if (!done.ok()) {
      on_runtime_error(
          RunTimeError{static_cast<DosError>(done.status().code()), done.status().message(), ""});
    } else if (done->has_value()) {
      status = **done;
    } else {
      // 11.
      MainLoop(st);
      st.screen.ClearScreen();
      status = 0;
    }
  } catch (const UsageRequest& u) {
    status = 0;
    try {
      EndRunOnError(st.dos.WriteStdout(UsageText(st.start.program_name, u.message)));
      if (u.no_configuration && hooks.no_config) hooks.no_config();
      if (hooks.after_usage) hooks.after_usage(st);
    } catch (const RunTimeError& e) {
      on_runtime_error(e);
    }
  } catch (const ProgramExit& e) {
    status = e.code;
  } catch (const RunTimeError& e) {
    on_runtime_error(e);
  }
  // The exit steps, newest first; a failing step still lets the older ones run.
  st.exit.RunAll([&](std::exception_ptr p) {
    try {
      std::rethrow_exception(p);
    } catch (const RunTimeError& e) {
      on_runtime_error(e);
    } catch (const ProgramExit& e) {
      if (error_line.empty()) status = e.code;
    } catch (...) {
      on_runtime_error(RunTimeError{kErrGeneralFailure, "exit step failed", ""});
    }
  });
  if (!error_line.empty()) st.dos.WriteStderr(error_line);
  return status;
}

}  // namespace qiv
