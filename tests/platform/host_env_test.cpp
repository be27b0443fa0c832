#include "platform/host_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qiv {
namespace {

// The cache directory is an absolute place or none: a relative one would follow the directory
// the run was started in (perhaps a user's archive).
TEST(UserCacheDirectory, IsTheFirstAbsolutePlaceOrNone) {
  const struct {
    std::vector<std::string> env;
    std::string want;
  } cases[] = {
      {{"XDG_CACHE_HOME=/c", "HOME=/h"}, "/c/qiv98"},
      {{"XDG_CACHE_HOME=c", "HOME=/h"}, "/h/.cache/qiv98"},
      {{"HOME=/h"}, "/h/.cache/qiv98"},
      {{"HOME=."}, ""},
      {{"XDG_CACHE_HOME=", "HOME="}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UserCacheDirectory(c.env), c.want) << (c.env.empty() ? "" : c.env.back());
  }
}

}  // namespace
}  // namespace qiv
