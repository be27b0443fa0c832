/*
 * Checks that parent memory kept in a file is read and written at byte offsets, within the size
 * the file already has.
 */
#include "platform/posix/file_parent_memory.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/host_dir.h"

namespace qiv {
namespace {

TEST(FileParentMemoryTest, WritesAndReadsAtLinearAddresses) {
  testing::HostDir t;
  t.File("mem", std::string(0x100, '\0'));
  FileParentMemory mem(t / "mem");
  ASSERT_TRUE(mem.Write(0x10, "A:\\LOG"));
  char buf[7] = {};
  ASSERT_TRUE(mem.Read(0x10, buf, 6));
  EXPECT_EQ(std::string(buf), "A:\\LOG");
  // 0xFE + 3 is 0x101, one byte past the 0x100 in the file; 0xFD + 3 below ends exactly at it and
  // fits.
  EXPECT_FALSE(mem.Write(0xFE, "abc"));  // past the end: the memory does not grow
  EXPECT_FALSE(mem.Read(0xFE, buf, 3));
  EXPECT_TRUE(mem.Write(0xFD, "abc"));

  FileParentMemory none(t / "missing");
  EXPECT_FALSE(none.Write(0, "x"));
  EXPECT_FALSE(none.Read(0, buf, 1));
  EXPECT_FALSE(std::filesystem::exists(t / "missing"));  // never created
  EXPECT_FALSE(FileParentMemory("").Write(0, "x"));
}

}  // namespace
}  // namespace qiv
