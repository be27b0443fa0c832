// Running programs on the host: the command interpreter's EXEC as the host's shell, and the far
// call into a host parent as a line on its socket.
//
// The tail "/C command" runs `$COMSPEC -c HOST-COMMAND` (COMSPEC from the environment, /bin/sh
// when unset), the empty tail `$COMSPEC`, else `$SHELL`, else `/bin/sh`, interactively. The host
// command is the DOS command with its paths and inserted texts made safe (host_command.h). The
// child runs in the host directory of the current DOS directory, with the run's environment,
// every signal at its default, on the terminal as the run handed it back; the run waits for it
// with SIGINT and SIGQUIT ignored.
//
// The host parent (QIV98_PARENT_PSP names its PSP segment in the parent memory,
// QIV98_HOST_SOCKET its Unix socket) is called with the line "CALL ssss:oooo"; the call returns
// when the host answers "RET" or closes the connection. The answer is read as it comes and held
// to 4 KiB; ESC or Ctrl+C on the terminal, or QIV98_HOST_TIMEOUT seconds (30 unless set; 0 for
// no limit), end the wait, and the command is given up. A socket nobody listens on is no host:
// the command goes to the interpreter.
#pragma once

#include <string>
#include <vector>

#include "platform/child_signals.h"
#include "platform/launcher.h"
#include "platform/posix/posix_dos.h"

namespace qiv {

class PosixLauncher : public Launcher {
 public:
  // `env` is the host environment ("NAME=value", UTF-8) the children get; `signals` may be null
  // (nothing is watched while a child runs).
  PosixLauncher(PosixDos& dos, std::vector<std::string> env, ChildSignals* signals);

  ProcessFacts Facts() override;
  void RunInterpreter(std::string_view tail, const std::vector<TextSpan>& inserted) override;
  HostCall CallHost(std::uint16_t seg, std::uint16_t ofs) override;
  std::string Refusal(std::string_view tail, const std::vector<TextSpan>& inserted) override;

  // How a tail runs: the argument vector (the program first), the environment, or why not.
  struct Plan {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string refusal;
  };

 private:
  friend class PosixLauncherProbe;  // the tests' view of the plans

  // How a tail runs (what Refusal and RunInterpreter follow).
  Plan PlanFor(std::string_view tail, const std::vector<TextSpan>& inserted);
  std::string Env(const char* name) const;
  int HostTimeoutMs() const;
  std::string ChildDirectory();
  HostCall Converse(int fd, std::uint16_t seg, std::uint16_t ofs, std::int64_t deadline,
                    int& ending);
  // Waits for the child while watching the run's signals (fd is unused: -1); returns
  // the ending signal that came meanwhile, 0 when none. `status` receives the child's wait
  // status (0 when it was not seen).
  int WaitWatching(int pid, int fd, int* status = nullptr);

  PosixDos& dos_;
  std::vector<std::string> env_;
  ChildSignals* signals_;
};

}  // namespace qiv
