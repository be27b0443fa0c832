// The run's signals: an ending signal ends a run that is busy elsewhere (a long read, a stuck
// file) within the watchdog's time, with status 128 + signal; every other signal whose default
// ends the process takes its course after the terminal is put back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>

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

}  // namespace
}  // namespace qiv
