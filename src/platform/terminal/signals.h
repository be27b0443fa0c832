// The signals of a run.
//
// SIGTERM, SIGHUP and SIGINT from outside end the run through its exit steps, and SIGWINCH asks
// for a redraw: their handlers write the signal number into a pipe, which the key source reads
// when it waits for a key. An ending signal also starts a 50 ms watchdog (SIGALRM): a run busy
// elsewhere (a long read, a stuck file) is then ended by it, the terminal put back and the status
// 128 + signal. Every other signal whose default ends the process (a crash, SIGQUIT, SIGPIPE,
// SIGUSR1/2, SIGALRM from outside, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, the real-time ones ...)
// puts the terminal back (the saved terminal modes and a prepared escape string, written with
// async-signal-safe calls only) and then takes its course. A stop (SIGTSTP, where the run did not
// start with it ignored) puts the terminal back the same way, and when the run goes on again it
// takes the terminal again as it was (its modes and an escape string) and asks for a redraw.
//
// The handlers can reach nothing but static storage; that storage lives in signals.cpp alone:
// the pipe's descriptors and the crash restore data, which only SignalGuard and the crash-restore
// calls below change, with the signals' view of it switched off while they do.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

#include "platform/child_signals.h"

namespace qiv {

class SignalGuard : public ChildSignals {
 public:
  // Installs the handlers (the previous ones are kept and put back by the destructor). At most
  // one guard lives at a time; a second one installs nothing.
  SignalGuard();
  ~SignalGuard();
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

  bool active() const { return active_; }
  // Readable when a signal has come (-1 when the guard installed nothing).
  int wake_fd() const;

  struct Pending {
    int terminate = 0;     // the number of an ending signal, 0 when none came
    bool resized = false;  // SIGWINCH came
    bool resumed = false;  // the run went on after a stop, with the terminal taken again
  };
  // The signals that came since the last call.
  Pending Take();

  // ChildSignals
  void BeginChild() override;
  int ChildWakeFd() override { return wake_fd(); }
  int TakeChildSignals() override;
  void EndChild(int ending) override;

 private:
  bool active_ = false;
  bool child_ = false;
  struct sigaction old_int_ {};
  struct sigaction old_quit_ {};
};

// What a crash puts back: the terminal modes on fd and the escape string (at most 255 bytes)
// that leaves the alternate screen, resets attributes and shows the cursor.
void SetCrashRestore(int fd, const termios& modes, std::string_view escapes);
void ClearCrashRestore();
// What a run that goes on after a stop sets again on the crash-restore terminal: the modes and
// the escape string (at most 255 bytes) it had the terminal in.
void SetStopResume(const termios& modes, std::string_view escapes);
void ClearStopResume();

}  // namespace qiv
