// The run's signals: an ending signal ends a run that is busy elsewhere (a long read, a stuck
// file) within the watchdog's time, with status 128 + signal; every other signal whose default
// ends the process takes its course after the terminal is put back.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "doubles/pty_pair.h"
#include "platform/terminal/signals.h"

namespace qiv {
namespace {

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A child that installs the run's signals and then keeps busy without ever looking at them; the
// signal is sent once it is ready. The child's wait status, and how long it took to end.
struct Ended {
  int status = 0;
  std::int64_t ms = 0;
};
Ended SignalBusyChild(int sig) {
  int ready[2];
  if (::pipe(ready) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(10);  // a child the signal did not end is ended here (SIGALRM)
    SignalGuard guard;
    [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
    volatile unsigned long spins = 0;
    for (;;) spins = spins + 1;
  }
  char c;
  [[maybe_unused]] ssize_t n = ::read(ready[0], &c, 1);
  ::close(ready[0]);
  ::close(ready[1]);
  const std::int64_t start = NowMs();
  ::kill(pid, sig);
  Ended e;
  ::waitpid(pid, &e.status, 0);
  e.ms = NowMs() - start;
  return e;
}

TEST(Signals, EndingSignalsEndABusyRun) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    Ended e = SignalBusyChild(sig);
    EXPECT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 128 + sig)
        << sig << ": status " << e.status;
    EXPECT_LT(e.ms, 5000) << sig;  // not the child's own 10 s alarm
  }
}

TEST(Signals, OtherEndingSignalsTakeTheirCourse) {
  for (int sig :
       {SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
    Ended e = SignalBusyChild(sig);
    EXPECT_TRUE(WIFSIGNALED(e.status) && WTERMSIG(e.status) == sig)
        << sig << ": status " << e.status;
  }
}

// What came from fd within a second, up to the first time nothing more comes for 100 ms.
std::string ReadFor(int fd) {
  std::string got;
  for (int waited = 0; waited < 1000;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, got.empty() ? 1000 : 100) <= 0) break;
    char buf[256];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    waited += 100;
  }
  return got;
}

TEST(Signals, AStopGivesTheTerminalBackAndTheRunTakesItAgain) {
  int master = -1;
  int slave = -1;
  ASSERT_TRUE(OpenPty(master, slave));
  termios user{};
  ASSERT_EQ(tcgetattr(slave, &user), 0);
  termios taken = user;
  taken.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // A job of its own, as a shell with job control starts it, so the stop is not discarded.
    setpgid(0, 0);
    alarm(10);
    SignalGuard guard;
    tcsetattr(slave, TCSANOW, &taken);
    SetCrashRestore(slave, user, "<leave>");
    SetStopResume(taken, "<enter>");
    [[maybe_unused]] ssize_t n = write(report[1], "r", 1);
    for (;;) {
      pollfd p{guard.wake_fd(), POLLIN, 0};
      poll(&p, 1, -1);
      if (guard.Take().resumed) break;
    }
    n = write(report[1], "c", 1);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(report[0], &c, 1), 1);

  kill(pid, SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status)) << status;
  EXPECT_EQ(ReadFor(master), "<leave>");
  termios now{};
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), ICANON | ECHO);  // the user's modes

  kill(pid, SIGCONT);
  ASSERT_EQ(read(report[0], &c, 1), 1);
  EXPECT_EQ(c, 'c');  // the run heard that it goes on
  EXPECT_EQ(ReadFor(master), "<enter>");
  ASSERT_EQ(tcgetattr(slave, &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);  // its own modes again
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int fd : {master, slave, report[0], report[1]}) close(fd);
}

}  // namespace
}  // namespace qiv
