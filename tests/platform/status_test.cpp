#include "platform/status.h"

#include <gtest/gtest.h>

#include <string>

namespace qiv {
namespace {

TEST(StatusOr, HoldsAValueOrTheErrorThatStandsForIt) {
  StatusOr<std::string> value(std::string("A:\\LOG"));
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "A:\\LOG");

  StatusOr<std::string> error(Status::Error(2, "drive A: is not mounted"));
  EXPECT_FALSE(error.ok());
  EXPECT_EQ(error.status().code(), 2);
  EXPECT_EQ(error.status().message(), "drive A: is not mounted");

  // An ok Status without a value must not pass on as success.
  StatusOr<std::string> empty{Status()};
  EXPECT_FALSE(empty.ok());
  EXPECT_FALSE(empty.status().ok());
  EXPECT_EQ(Status::Error(0, "x").code(), 1);
}

}  // namespace
}  // namespace qiv
