#include "platform/terminal/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace qiv {
namespace {

constexpr std::array<int, 4> kEndSignals = {SIGTERM, SIGHUP, SIGINT, SIGWINCH};
constexpr std::array<int, 4> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

// The only storage the signal handlers reach (see signals.h). Written by SignalGuard and the
// crash-restore calls of the main flow; crash_armed is cleared while the restore data changes.
struct SignalState {
  volatile std::sig_atomic_t write_fd = -1;
  int read_fd = -1;
  bool installed = false;
  volatile std::sig_atomic_t crash_armed = 0;
  int crash_fd = -1;
  termios crash_modes{};
  std::array<char, 256> crash_seq{};
  std::size_t crash_len = 0;
  std::array<struct sigaction, kEndSignals.size()> old_end{};
  std::array<struct sigaction, kCrashSignals.size()> old_crash{};
};
SignalState g_signals;

extern "C" void OnEndSignal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (g_signals.write_fd >= 0) {
    [[maybe_unused]] ssize_t n = write(static_cast<int>(g_signals.write_fd), &b, 1);
  }
  errno = saved;
}

extern "C" void OnCrash(int sig) {
  if (g_signals.crash_armed != 0) {
    g_signals.crash_armed = 0;
    [[maybe_unused]] ssize_t n =
        write(g_signals.crash_fd, g_signals.crash_seq.data(), g_signals.crash_len);
    tcsetattr(g_signals.crash_fd, TCSANOW, &g_signals.crash_modes);
  }
  // The signal's previous handling (the default, or a sanitizer's report) takes over.
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (kCrashSignals[i] == sig) sigaction(sig, &g_signals.old_crash[i], nullptr);
  }
  raise(sig);
}

void SetNonBlockCloexec(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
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

  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sa.sa_handler = OnEndSignal;
  for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
    sigaction(kEndSignals[i], &sa, &g_signals.old_end[i]);
  }
  struct sigaction crash {};
  sigemptyset(&crash.sa_mask);
  crash.sa_flags = 0;
  crash.sa_handler = OnCrash;
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    sigaction(kCrashSignals[i], &crash, &g_signals.old_crash[i]);
  }
  g_signals.installed = true;
  active_ = true;
}

SignalGuard::~SignalGuard() {
  if (!active_) return;
  for (std::size_t i = 0; i < kEndSignals.size(); ++i) {
    sigaction(kEndSignals[i], &g_signals.old_end[i], nullptr);
  }
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    sigaction(kCrashSignals[i], &g_signals.old_crash[i], nullptr);
  }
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
  if (ending != 0 && active_) {
    const unsigned char b = static_cast<unsigned char>(ending);
    [[maybe_unused]] ssize_t n = write(static_cast<int>(g_signals.write_fd), &b, 1);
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

}  // namespace qiv
