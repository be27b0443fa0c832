#include "platform/terminal/signals.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace qiv {
namespace {

constexpr std::array<int, 4> kEndSignals = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
// Every other signal whose default action ends the process (SIGALRM is the watchdog's, below;
// the real-time signals are added when the handlers are installed).
constexpr int kFatalSignals[] = {
    SIGSEGV,   SIGBUS,  SIGFPE,  SIGABRT, SIGILL,  SIGTRAP,   SIGSYS,  SIGQUIT,
    SIGPIPE,   SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// After an ending signal the run has this long to end through its exit steps; then the watchdog
// puts the terminal back and ends it (a long read or a stuck file cannot hold it).
constexpr long kWatchdogUs = 50'000;
constexpr int kMaxSignal = 65;

// The only storage the signal handlers reach (see signals.h). Written by SignalGuard and the
// crash-restore calls of the main flow; crash_armed is cleared while the restore data changes.
struct SignalState {
  volatile std::sig_atomic_t write_fd = -1;
  int read_fd = -1;
  bool installed = false;
  volatile std::sig_atomic_t ending = 0;  // the ending signal that came first, 0 none
  // While a child runs the launcher passes an ending signal on to it and waits its grace time;
  // the watchdog starts when the run has the terminal again.
  volatile std::sig_atomic_t child_running = 0;
  volatile std::sig_atomic_t crash_armed = 0;
  int crash_fd = -1;
  termios crash_modes{};
  std::array<char, 256> crash_seq{};
  std::size_t crash_len = 0;
  volatile std::sig_atomic_t resume_armed = 0;
  termios resume_modes{};
  std::array<char, 256> resume_seq{};
  std::size_t resume_len = 0;
  std::array<struct sigaction, kMaxSignal> old{};
  std::array<bool, kMaxSignal> saved{};
};
SignalState g_signals;

// Puts the terminal back, once: async-signal-safe calls only.
void RestoreTerminal() {
  if (g_signals.crash_armed != 0) {
    g_signals.crash_armed = 0;
    [[maybe_unused]] ssize_t n =
        write(g_signals.crash_fd, g_signals.crash_seq.data(), g_signals.crash_len);
    tcsetattr(g_signals.crash_fd, TCSANOW, &g_signals.crash_modes);
  }
}

void StartWatchdog() {
  itimerval t{};
  t.it_value.tv_usec = kWatchdogUs;
  setitimer(ITIMER_REAL, &t, nullptr);
}

extern "C" void OnEndSignal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (g_signals.write_fd >= 0) {
    [[maybe_unused]] ssize_t n = write(static_cast<int>(g_signals.write_fd), &b, 1);
  }
  if (sig != SIGWINCH && g_signals.ending == 0) {
    g_signals.ending = sig;
    if (g_signals.child_running == 0) StartWatchdog();
  }
  errno = saved;
}

extern "C" void OnFatal(int sig) {
  RestoreTerminal();
  // The signal's previous handling (the default, or a sanitizer's report) takes over.
  if (sig > 0 && sig < kMaxSignal && g_signals.saved[static_cast<std::size_t>(sig)]) {
    sigaction(sig, &g_signals.old[static_cast<std::size_t>(sig)], nullptr);
  } else {
    signal(sig, SIG_DFL);
  }
  raise(sig);
}

// A stop: the terminal given back, the process stopped as the signal's default does; once it
// goes on, the terminal taken again and the key source told (it redraws).
extern "C" void OnStop(int sig) {
  const int saved = errno;
  const bool had_terminal = g_signals.crash_armed != 0;
  if (had_terminal) {
    [[maybe_unused]] ssize_t n =
        write(g_signals.crash_fd, g_signals.crash_seq.data(), g_signals.crash_len);
    tcsetattr(g_signals.crash_fd, TCSADRAIN, &g_signals.crash_modes);
  }
  struct sigaction dfl {};
  sigemptyset(&dfl.sa_mask);
  dfl.sa_handler = SIG_DFL;
  struct sigaction mine {};
  sigaction(sig, &dfl, &mine);
  sigset_t stop;
  sigset_t before;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  sigprocmask(SIG_UNBLOCK, &stop, &before);
  raise(sig);  // stopped here until SIGCONT
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigaction(sig, &mine, nullptr);
  if (had_terminal && g_signals.crash_armed != 0 && g_signals.resume_armed != 0) {
    tcsetattr(g_signals.crash_fd, TCSADRAIN, &g_signals.resume_modes);
    [[maybe_unused]] ssize_t n =
        write(g_signals.crash_fd, g_signals.resume_seq.data(), g_signals.resume_len);
    const unsigned char resumed = SIGCONT;
    if (g_signals.write_fd >= 0) n = write(static_cast<int>(g_signals.write_fd), &resumed, 1);
  }
  errno = saved;
}

extern "C" void OnAlarm(int sig) {
  const int ending = static_cast<int>(g_signals.ending);
  if (ending == 0) {
    OnFatal(sig);  // an alarm from outside
    return;
  }
  RestoreTerminal();
  _exit(128 + ending);
}

void SetNonBlockCloexec(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

void Install(int sig, void (*handler)(int), int flags) {
  if (sig <= 0 || sig >= kMaxSignal) return;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sa.sa_handler = handler;
  auto i = static_cast<std::size_t>(sig);
  g_signals.saved[i] = sigaction(sig, &sa, &g_signals.old[i]) == 0;
}

}  // namespace

SignalGuard::SignalGuard() {
  if (g_signals.installed) return;
  int fds[2];
  if (pipe(fds) != 0) return;
  SetNonBlockCloexec(fds[0]);
  SetNonBlockCloexec(fds[1]);
  g_signals.read_fd = fds[0];
  g_signals.write_fd = fds[1];
  g_signals.ending = 0;
  g_signals.saved.fill(false);

  for (int sig : kEndSignals) Install(sig, OnEndSignal, SA_RESTART);
  for (int sig : kFatalSignals) Install(sig, OnFatal, 0);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Install(sig, OnFatal, 0);
  Install(SIGALRM, OnAlarm, 0);
  // A run started with stops ignored (by a shell without job control) keeps them ignored.
  struct sigaction tstp {};
  if (sigaction(SIGTSTP, nullptr, &tstp) == 0 && tstp.sa_handler == SIG_DFL) {
    Install(SIGTSTP, OnStop, SA_RESTART);
  }
  g_signals.installed = true;
  active_ = true;
}

SignalGuard::~SignalGuard() {
  if (!active_) return;
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  for (std::size_t i = 0; i < g_signals.saved.size(); ++i) {
    if (g_signals.saved[i]) sigaction(static_cast<int>(i), &g_signals.old[i], nullptr);
  }
  g_signals.saved.fill(false);
  const int w = static_cast<int>(g_signals.write_fd);
  g_signals.write_fd = -1;
  close(w);
  close(g_signals.read_fd);
  g_signals.read_fd = -1;
  g_signals.installed = false;
}

int SignalGuard::wake_fd() const {
  return active_ ? g_signals.read_fd : -1;
}

SignalGuard::Pending SignalGuard::Take() {
  Pending p;
  if (!active_) return p;
  unsigned char buf[64];
  for (;;) {
    const ssize_t n = read(g_signals.read_fd, buf, sizeof(buf));
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == SIGWINCH) {
        p.resized = true;
      } else if (buf[i] == SIGCONT) {
        p.resumed = true;
      } else if (p.terminate == 0) {
        p.terminate = buf[i];
      }
    }
  }
  return p;
}

void SignalGuard::BeginChild() {
  if (child_) return;
  struct sigaction ign {};
  sigemptyset(&ign.sa_mask);
  ign.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ign, &old_int_);
  sigaction(SIGQUIT, &ign, &old_quit_);
  g_signals.child_running = 1;
  child_ = true;
}

int SignalGuard::TakeChildSignals() {
  return Take().terminate;
}

void SignalGuard::EndChild(int ending) {
  if (!child_) return;
  TakeChildSignals();
  sigaction(SIGINT, &old_int_, nullptr);
  sigaction(SIGQUIT, &old_quit_, nullptr);
  child_ = false;
  g_signals.child_running = 0;
  if (ending != 0 && active_) {
    const unsigned char b = static_cast<unsigned char>(ending);
    [[maybe_unused]] ssize_t n = write(static_cast<int>(g_signals.write_fd), &b, 1);
    if (g_signals.ending == 0) g_signals.ending = ending;
    StartWatchdog();
  }
}

void SetCrashRestore(int fd, const termios& modes, std::string_view escapes) {
  g_signals.crash_armed = 0;
  g_signals.crash_fd = fd;
  g_signals.crash_modes = modes;
  g_signals.crash_len = std::min(escapes.size(), g_signals.crash_seq.size());
  std::memcpy(g_signals.crash_seq.data(), escapes.data(), g_signals.crash_len);
  g_signals.crash_armed = 1;
}

void ClearCrashRestore() {
  g_signals.crash_armed = 0;
}

void SetStopResume(const termios& modes, std::string_view escapes) {
  g_signals.resume_armed = 0;
  g_signals.resume_modes = modes;
  g_signals.resume_len = std::min(escapes.size(), g_signals.resume_seq.size());
  std::memcpy(g_signals.resume_seq.data(), escapes.data(), g_signals.resume_len);
  g_signals.resume_armed = 1;
}

void ClearStopResume() {
  g_signals.resume_armed = 0;
}

}  // namespace qiv
