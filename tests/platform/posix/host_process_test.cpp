#include "platform/posix/host_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace qiv {
namespace {

// What TZ holds in a child that started with `before` (nullopt: unset) and then read the zone
// once, with whether its local times stayed the same and the snapshot kept the start's TZ.
struct ZoneCase {
  std::optional<std::string> before;
  std::string after;
};

int ZoneChild(const ZoneCase& c) {
  if (c.before) {
    ::setenv("TZ", c.before->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  const time_t times[] = {0, 315532800, 741484800, 962409600, 1700000000};
  struct tm was[5]{};
  for (int i = 0; i < 5; ++i) ::localtime_r(&times[i], &was[i]);
  const HostProcess proc = ReadHostProcess();
  ReadLocalZoneOnce();
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || c.after != tz) return 1;
  for (int i = 0; i < 5; ++i) {
    struct tm now {};
    ::localtime_r(&times[i], &now);
    if (now.tm_hour != was[i].tm_hour || now.tm_mday != was[i].tm_mday ||
        now.tm_gmtoff != was[i].tm_gmtoff) {
      return 2;
    }
  }
  // The commands run get the environment of the snapshot: TZ only as the user gave it.
  if (proc.Env("TZ") != (c.before ? *c.before : "")) return 3;
  return 0;
}

TEST(HostProcess, ReadsTheLocalZoneOnceWithTheSameTimes) {
  const ZoneCase cases[] = {
      {std::nullopt, ":/etc/localtime"},  // unset: the file the C library reads anyway
      {std::string(""), ""},              // empty: UTC, left alone
      {std::string("JST-9"), "JST-9"},    // the user's own zone, left alone
  };
  for (const ZoneCase& c : cases) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(ZoneChild(c));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "TZ before: " << c.before.value_or("(unset)");
  }
}

}  // namespace
}  // namespace qiv
