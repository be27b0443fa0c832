#include "platform/write_all.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace qiv {
namespace {

void Ignore(int) {}

// A write into a full pipe that signals keep interrupting: every byte still arrives.
TEST(WriteAll, GoesOnAfterInterruptedAndPartialWrites) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct sigaction action {};
  action.sa_handler = Ignore;  // no SA_RESTART: a blocked write returns EINTR or a part
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);

  std::size_t received = 0;
  std::thread reader([&] {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);  // the signals go to the writer
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) received += static_cast<std::size_t>(n);
  });
  itimerval every_5ms{{0, 5000}, {0, 5000}};
  setitimer(ITIMER_REAL, &every_5ms, nullptr);

  const std::string bytes(1 << 20, 'x');  // far more than a pipe holds
  const bool ok = WriteAll(fds[1], bytes);

  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  close(fds[1]);
  reader.join();
  close(fds[0]);
  sigaction(SIGALRM, &before, nullptr);
  EXPECT_TRUE(ok);
  EXPECT_EQ(received, bytes.size());
}

TEST(WriteAll, FalseWhenTheDescriptorTakesNothing) {
  EXPECT_FALSE(WriteAll(-1, "x"));
  EXPECT_TRUE(WriteAll(-1, ""));
}

}  // namespace
}  // namespace qiv
