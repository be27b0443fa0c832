#include "platform/posix/posix_launcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/host_env.h"
#include "platform/posix/host_command.h"

namespace qiv {
namespace {

// A value of four hexadecimal digits, or `fallback` when the text is not one.
std::uint16_t Hex4(const std::string& s, std::uint16_t fallback) {
  if (s.size() != 4) return fallback;
  std::uint16_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      return fallback;
    }
    v = static_cast<std::uint16_t>(v * 16 + d);
  }
  return v;
}

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// How long the run waits for a child it passed an ending signal on, before it ends without it.
constexpr int kEndingGraceMs = 100;
// How often a waiting run looks whether its command was stopped.
constexpr int kStopCheckMs = 200;

// A descriptor that becomes readable when the process ends (-1 where the kernel has none).
int ProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

bool IsSocket(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The terminal the run has, as a job of its own in its foreground: then a command runs as a job
// of its own too, in the terminal's foreground, as a shell runs it. -1 when the run is no such
// job (the command then runs in the run's own process group).
int ForegroundTerminal() {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::tcgetpgrp(fd) != ::getpgrp()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Hands the terminal's foreground to process group `pgrp`; SIGTTOU is held meanwhile, since the
// run may be in the background when it takes the terminal back.
void SetForeground(int fd, pid_t pgrp) {
  sigset_t ttou;
  sigset_t old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  ::tcsetpgrp(fd, pgrp);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// After the interpreter of a command died of a signal (Ctrl+C, Ctrl+\), what it started may
// live on: a pager that ignores the signal would read the keys beside the run and, when it
// ends, put the terminal into its own modes under the run's screen. The job is hung up, as on a
// closed terminal, and given a second to end while it still has the terminal.
void EndLeftovers(pid_t pgrp) {
  if (::kill(-pgrp, 0) != 0) return;
  ::kill(-pgrp, SIGHUP);
  ::kill(-pgrp, SIGCONT);
  const std::int64_t give_up = NowMs() + 1000;
  while (::kill(-pgrp, 0) == 0 && NowMs() < give_up) {
    timespec pause{0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace

PosixLauncher::PosixLauncher(PosixDos& dos, std::vector<std::string> env, ChildSignals* signals)
    : dos_(dos), env_(std::move(env)), signals_(signals) {}

std::string PosixLauncher::Env(const char* name) const {
  return HostEnvValue(env_, name);
}

ProcessFacts PosixLauncher::Facts() {
  ProcessFacts f;
  f.own_psp = Hex4(Env("QIV98_PSP"), 0x0800);
  f.block_size = 0x9800;
  f.parent_psp = Hex4(Env("QIV98_PARENT_PSP"), 0);
  f.host_call = IsSocket(Env("QIV98_HOST_SOCKET"));
  return f;
}

PosixLauncher::Plan PosixLauncher::PlanFor(std::string_view tail,
                                           const std::vector<TextSpan>& inserted) {
  Plan plan;
  for (const std::string& e : env_) {
    // Values of the commands' inserted texts come from the command alone.
    if (!e.starts_with("QIV98_ARG")) plan.env.push_back(e);
  }
  const std::string comspec = Env("COMSPEC");
  if (tail.empty()) {
    std::string shell = comspec;
    if (shell.empty()) shell = Env("SHELL");
    if (shell.empty()) shell = "/bin/sh";
    plan.argv = {shell};
    return plan;
  }
  // "/C command": the command, with the inserted spans moved along.
  std::size_t skip = 0;
  if (tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'C' || tail[1] == 'c')) {
    skip = tail.size() >= 3 && tail[2] == ' ' ? 3 : 2;
  }
  std::vector<TextSpan> spans;
  for (const TextSpan& s : inserted) {
    if (s.end <= skip) continue;
    spans.push_back({s.begin < skip ? 0 : s.begin - skip, s.end - skip, s.macro});
  }
  HostCommand command = HostCommandLine(tail.substr(skip), spans,
                                        [this](std::string_view p) { return dos_.HostPath(p); });
  if (!command.refusal.empty()) {
    plan.refusal = std::move(command.refusal);
    return plan;
  }
  for (std::size_t i = 0; i < command.values.size(); ++i) {
    plan.env.push_back(InsertedValueName(i + 1) + "=" + command.values[i]);
  }
  plan.argv = {comspec.empty() ? std::string("/bin/sh") : comspec, "-c", std::move(command.script)};
  return plan;
}

std::string PosixLauncher::Refusal(std::string_view tail, const std::vector<TextSpan>& inserted) {
  return PlanFor(tail, inserted).refusal;
}

namespace {

// The pointers of an argument vector or environment, ending in the null pointer.
std::vector<char*> NullEnded(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// How a command's child starts: every signal at its default, none blocked, and in a process
// group of its own when it is to have the terminal.
class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool own_group) {
    posix_spawnattr_init(&attr_);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigdefault(&attr_, &all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      posix_spawnattr_setpgroup(&attr_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;

  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

// Starts the child in host directory `dir`, or where the run is when `dir` is empty or gone
// since; the posix_spawnp result.
int Spawn(pid_t& pid, const std::string& dir, const SpawnAttributes& attr, std::vector<char*>& argv,
          std::vector<char*>& envp) {
  int rc = -1;
  if (!dir.empty()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    rc = posix_spawnp(&pid, argv[0], &actions, attr.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  if (rc != 0) rc = posix_spawnp(&pid, argv[0], nullptr, attr.get(), argv.data(), envp.data());
  return rc;
}

}  // namespace

// The child's directory: the host directory of the current DOS directory.
std::string PosixLauncher::ChildDirectory() {
  std::string dir;
  if (std::optional<Str67> cur = dos_.CurrentDir(0)) {
    std::string dos_dir(1, static_cast<char>('A' + dos_.CurrentDrive() - 1));
    dos_dir += ":\\";
    dos_dir += cur->view();
    dir = dos_.HostPath(dos_dir).value_or("");
  }
  return dir;
}

void PosixLauncher::RunInterpreter(std::string_view tail, const std::vector<TextSpan>& inserted) {
  Plan plan = PlanFor(tail, inserted);
  if (!plan.refusal.empty()) return;
  std::vector<char*> argv = NullEnded(plan.argv);
  std::vector<char*> envp = NullEnded(plan.env);
  const std::string dir = ChildDirectory();
  const int tty = ForegroundTerminal();

  if (signals_) signals_->BeginChild();
  pid_t pid = -1;
  const int rc = Spawn(pid, dir, SpawnAttributes(tty >= 0), argv, envp);
  int ending = 0;
  if (rc == 0) {
    // The job has the terminal's foreground (a child that touched the terminal before that
    // was stopped for it, and goes on).
    if (tty >= 0) {
      SetForeground(tty, pid);
      ::kill(-pid, SIGCONT);
    }
    int status = 0;
    ending = WaitWatching(pid, -1, &status);
    if (tty >= 0) {
      if (WIFSIGNALED(status)) EndLeftovers(pid);
      SetForeground(tty, ::getpgrp());
    }
  }
  if (tty >= 0) ::close(tty);
  if (signals_) signals_->EndChild(ending);
}

namespace {

// The longest answer of a host: "RET" and what may come around it. A host that sends more
// without "RET" does not answer.
constexpr std::size_t kAnswerMax = 4096;

// The terminal, while the run waits for a host: its keys are read without a line, echo or
// signals, so that ESC and Ctrl+C (and Ctrl+\) end the wait. Nothing is watched when the run is
// not the terminal's foreground job.
class WaitKeys {
 public:
  WaitKeys() {
    fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return;
    if (::tcgetpgrp(fd_) != ::getpgrp() || ::tcgetattr(fd_, &saved_) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &raw);
  }
  ~WaitKeys() {
    if (fd_ < 0) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
  }
  WaitKeys(const WaitKeys&) = delete;
  WaitKeys& operator=(const WaitKeys&) = delete;

  int fd() const { return fd_; }
  // Reads what was typed; true when it ends the wait.
  bool GiveUp() {
    char buf[64];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == 0x1B || buf[i] == 0x03 || buf[i] == 0x1C) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  termios saved_{};
};

// The answer of a host as it comes: done at its "RET", which may come in pieces.
struct Answer {
  void Take(const char* buf, std::size_t got) {
    for (std::size_t i = 0; i < got && !done; ++i) {
      done = last[0] == 'R' && last[1] == 'E' && buf[i] == 'T';
      last[0] = last[1];
      last[1] = buf[i];
    }
    answered += got;
  }
  bool TooLong() const { return !done && answered > kAnswerMax; }

  std::size_t answered = 0;  // bytes of the answer so far
  char last[2] = {0, 0};     // its last two bytes
  bool done = false;
};

// A connection to the host's socket at `path`; -1 with `failure` when there is none. Refused
// (no listener) is no host; a listener whose queue is full is tried again until `deadline`
// (-1: none).
int ConnectToHost(const std::string& path, std::int64_t deadline, HostCall& failure) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  failure = HostCall::kNoHost;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  while (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    if (errno != EAGAIN || (deadline >= 0 && NowMs() >= deadline)) {
      if (errno == EAGAIN) failure = HostCall::kTimedOut;
      ::close(fd);
      return -1;
    }
    timespec pause{0, 20 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
  return fd;
}

}  // namespace

int PosixLauncher::HostTimeoutMs() const {
  const std::string v = Env("QIV98_HOST_TIMEOUT");
  if (v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos) {
    return 30 * 1000;
  }
  return std::stoi(v) * 1000;  // 0: no limit
}

HostCall PosixLauncher::CallHost(std::uint16_t seg, std::uint16_t ofs) {
  const std::string path = Env("QIV98_HOST_SOCKET");
  const int limit = HostTimeoutMs();
  const std::int64_t deadline = limit > 0 ? NowMs() + limit : -1;
  HostCall failure = HostCall::kNoHost;
  const int fd = ConnectToHost(path, deadline, failure);
  if (fd < 0) return failure;

  if (signals_) signals_->BeginChild();
  int ending = 0;
  const HostCall result = Converse(fd, seg, ofs, deadline, ending);
  ::close(fd);
  if (signals_) signals_->EndChild(ending);
  return result;
}

// Sends the call on `fd` and reads the answer, while the terminal's keys and the run's signals
// are watched; `ending` receives an ending signal that came meanwhile.
HostCall PosixLauncher::Converse(int fd, std::uint16_t seg, std::uint16_t ofs,
                                 std::int64_t deadline, int& ending) {
  WaitKeys keys;
  char line[32];
  const int n = std::snprintf(line, sizeof line, "CALL %04X:%04X\n", seg, ofs);
  std::string_view out(line, static_cast<std::size_t>(n));
  Answer answer;
  const int wake = signals_ ? signals_->ChildWakeFd() : -1;
  while (!answer.done) {
    pollfd fds[3] = {{fd, static_cast<short>(out.empty() ? POLLIN : POLLOUT), 0},
                     {wake, POLLIN, 0},
                     {keys.fd(), POLLIN, 0}};
    int timeout = -1;
    if (deadline >= 0) timeout = static_cast<int>(std::max<std::int64_t>(0, deadline - NowMs()));
    const int r = ::poll(fds, 3, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) break;
    if (r == 0) return HostCall::kTimedOut;
    if ((fds[1].revents & POLLIN) && signals_ != nullptr) {
      ending = signals_->TakeChildSignals();
      if (ending != 0) break;  // the run ends: the call with it
    }
    if ((fds[2].revents & POLLIN) && keys.GiveUp()) return HostCall::kGivenUp;
    if (fds[0].revents == 0) continue;
    if (!out.empty()) {
      const ssize_t w = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (w <= 0) break;  // the host went away: the call is over
      out.remove_prefix(static_cast<std::size_t>(w));
      continue;
    }
    char buf[256];
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) break;  // the host closed the connection: its run returned
    answer.Take(buf, static_cast<std::size_t>(got));
    if (answer.TooLong()) return HostCall::kTooLong;
  }
  return HostCall::kReturned;
}

int PosixLauncher::WaitWatching(int pid, int fd, int* status_out) {
  int watch = fd;
  int status = 0;
  if (status_out != nullptr) *status_out = 0;
  if (pid > 0) {
    watch = ProcessFd(pid);
    if (watch < 0) {
      // No process descriptor to watch: a plain wait.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (status_out != nullptr) *status_out = status;
      return signals_ ? signals_->TakeChildSignals() : 0;
    }
  }
  const int wake = signals_ ? signals_->ChildWakeFd() : -1;
  int ending = 0;
  std::int64_t give_up = -1;
  bool done = false;
  while (!done) {
    pollfd fds[2] = {{watch, POLLIN, 0}, {wake, POLLIN, 0}};
    int timeout = pid > 0 ? kStopCheckMs : -1;
    if (give_up >= 0) timeout = static_cast<int>(std::max<std::int64_t>(0, give_up - NowMs()));
    const int r = ::poll(fds, 2, timeout);
    if (r < 0 && errno != EINTR) break;
    if (r == 0 && give_up >= 0) break;  // it did not end after the ending signal: the run ends
    if (r == 0) {
      // A command stopped by Ctrl+Z would have the run wait for it for ever: it goes on.
      const pid_t w = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
      if (w == pid && WIFSTOPPED(status)) {
        ::kill(::getpgid(pid) == pid ? -pid : pid, SIGCONT);
      } else if (w == pid) {
        done = true;
        if (status_out != nullptr) *status_out = status;
      }
      continue;
    }
    if (fds[1].revents & POLLIN) {
      const int sig = signals_->TakeChildSignals();
      if (sig != 0 && ending == 0) {
        ending = sig;
        if (pid > 0) ::kill(pid, sig);
        give_up = pid > 0 ? NowMs() + kEndingGraceMs : NowMs();
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      done = ::waitpid(pid, &status, WNOHANG) == pid;
      if (done && status_out != nullptr) *status_out = status;
    }
  }
  if (pid > 0) {
    if (!done && ::waitpid(pid, &status, WNOHANG) == pid && status_out != nullptr) {
      *status_out = status;
    }
    ::close(watch);
  }
  return ending;
}

}  // namespace qiv
