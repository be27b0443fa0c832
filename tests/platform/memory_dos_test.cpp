/*
 * Checks the in-memory DOS double: search order and attributes, a current directory for each
 * drive, error codes and the line ends of text files. Each test starts from a fresh fixture with a
 * small tree on drive A: and changes it as it goes, so later checks in a test depend on earlier
 * steps. The double also logs calls as text, and some checks read that log.
 */
#include "doubles/memory_dos.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "doubles/opened.h"
#include "platform/dos_queries.h"

namespace qiv {
namespace {

using qiv::testing::Opened;

using ::testing::ElementsAre;
using testing::Names;

// The loop leaves the first result other than kLine in `r`, so `last` tells a normal end from a
// read error.
std::vector<std::string> ReadAll(TextFile& f, TextFile::Read* last = nullptr) {
  std::vector<std::string> out;
  Str255 line;
  TextFile::Read r;
  while ((r = f.ReadLine(line)) == TextFile::Read::kLine) out.push_back(line.str());
  if (last != nullptr) *last = r;
  return out;
}

struct MemoryDosTest : ::testing::Test {
  MemoryDosTest() {
    dos.AddDrive('A');
    // Added in lower case and before HOSTA, yet listed as HOSTB after it: names are upper-cased
    // and listings sorted. LOG is never added by itself and exists as the parent.
    dos.AddDir("A:\\LOG\\hostb");
    dos.AddDir("A:\\LOG\\HOSTA");
    dos.AddFile("A:\\LOG\\HOSTA_", "1 title\r\n", 0x12345678);
    dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_1", "abc");
    dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_2.TXT");
    dos.AddFile("A:\\LOG\\HOSTA\\HIDDEN", "", 0, kAttrArchive | 0x02);
    dos.SetCurrent("A:\\LOG");
  }
  MemoryDos dos;
};

TEST_F(MemoryDosTest, SearchOrderDotsAndAttributes) {
  EXPECT_THAT(Names(dos, "A:\\LOG\\*.*", kAttrDirectory),
              ElementsAre(".", "..", "HOSTA", "HOSTA_", "HOSTB"));
  EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\*.*", kAttrDirectory),
              ElementsAre(".", "..", "HOSTA_1", "HOSTA_2.TXT"));
  // Relative to the current directory, A:\LOG. A pattern without a dot matches only names without
  // an extension, so HOSTA_2.TXT stays out.
  EXPECT_THAT(Names(dos, "HOSTA\\*", kAttrArchive), ElementsAre("HOSTA_1"));
  EXPECT_THAT(Names(dos, "A:\\LOG\\.", kAttrDirectory), ElementsAre("."));
  EXPECT_THAT(Names(dos, "A:\\*.*", kAttrDirectory), ElementsAre("LOG"));  // a root has no dots
  EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\HIDDEN", kAttrArchive), ElementsAre());
  EXPECT_THAT(Names(dos, "A:\\NONE\\*.*", kAttrDirectory), ElementsAre());
  EXPECT_THAT(Names(dos, "Q:\\*.*", kAttrDirectory), ElementsAre());

  FindEntry e;
  ASSERT_TRUE(dos.FindFirst("A:\\LOG\\HOSTA_", kAttrArchive, e));
  EXPECT_EQ(e.attr, kAttrArchive);
  EXPECT_EQ(e.time, 0x12345678u);
  EXPECT_EQ(e.size, 9);
  EXPECT_EQ(dos.calls.back(), "FindFirst A:\\LOG\\HOSTA_ 20");
}

TEST_F(MemoryDosTest, DrivesAndDirectories) {
  EXPECT_EQ(dos.CurrentDrive(), 1);
  EXPECT_EQ(dos.CurrentDir(0)->str(), "LOG");
  EXPECT_FALSE(dos.CurrentDir(2).has_value());
  EXPECT_TRUE(dos.ChangeDir("A:\\LOG\\HOSTA"));
  EXPECT_EQ(dos.CurrentDir(1)->str(), "LOG\\HOSTA");
  EXPECT_FALSE(dos.ChangeDir("A:\\LOG\\HOSTA_"));  // a file
  EXPECT_FALSE(dos.ChangeDir("A:\\NOPE"));
  EXPECT_FALSE(dos.ChangeDir("B:\\"));
  EXPECT_EQ(dos.CurrentDir(1)->str(), "LOG\\HOSTA");

  dos.AddDrive('B', 99);
  dos.AddDir("B:\\X");
  EXPECT_TRUE(dos.ChangeDir("B:\\X"));
  EXPECT_EQ(dos.CurrentDrive(), 2);
  EXPECT_EQ(dos.CurrentDir(1)->str(), "LOG\\HOSTA");  // each drive keeps its own
  // B: is current, but the path starts from A:'s own LOG\HOSTA: ".." gives LOG, then HOSTB.
  EXPECT_EQ(dos.FullPath("A:..\\hostb").str(), "A:\\LOG\\HOSTB");
  // Drive 0 is the current one, now B:, hence 99; 1 is A: and 2 is B:.
  EXPECT_EQ(dos.FreeSpace(0), 99);
  EXPECT_EQ(dos.FreeSpace(5), -1);
  dos.SetFreeSpace('B', -1);
  EXPECT_EQ(dos.FreeSpace(2), -1);
  EXPECT_THAT(dos.calls, ::testing::Contains("ChangeDir A:\\LOG\\HOSTA"));

  dos.Remove("A:\\LOG\\HOSTA");
  EXPECT_FALSE(dos.ChangeDir("A:\\LOG\\HOSTA"));
}

TEST_F(MemoryDosTest, OpenTextErrorsAndLines) {
  EXPECT_EQ(dos.OpenText("A:\\LOG\\NONE").status().code(), kErrFileNotFound);
  EXPECT_EQ(dos.OpenText("A:\\NODIR\\X").status().code(), kErrPathNotFound);
  EXPECT_EQ(dos.OpenText("A:\\LOG\\HOSTA").status().code(), kErrAccessDenied);
  dos.FailOpen("A:\\LOG\\HOSTA_", 4);
  EXPECT_EQ(dos.OpenText("a:\\log\\hosta_").status().code(), 4);
  EXPECT_EQ(dos.calls.back(), "OpenText a:\\log\\hosta_");

  // CR LF, LF and CR each end a line, and 0x1A ends the text, so "five" is not returned. The
  // literal is split because the f would otherwise count as a hex digit of \x1A.
  dos.AddFile("A:\\T.TXT",
              "one\r\ntwo\nthree\rfour\x1A"
              "five");
  auto f = Opened(dos.OpenText("A:\\T.TXT"));
  ASSERT_TRUE(f);
  TextFile::Read last;
  EXPECT_THAT(ReadAll(*f, &last), ElementsAre("one", "two", "three", "four"));
  EXPECT_EQ(last, TextFile::Read::kEnd);

  dos.AddFile("A:\\U.TXT", "\xE4\xBC\x9A\n");  // UTF-8 contents are read as Shift-JIS
  f = Opened(dos.OpenText("A:\\U.TXT"));
  EXPECT_THAT(ReadAll(*f), ElementsAre("\x89\xEF"));

  // Two of the four lines are still delivered; the third read gives kError, not kEnd.
  dos.FailReadAfter("A:\\T.TXT", 2);
  f = Opened(dos.OpenText("A:\\T.TXT"));
  EXPECT_THAT(ReadAll(*f, &last), ElementsAre("one", "two"));
  EXPECT_EQ(last, TextFile::Read::kError);
}

}  // namespace
}  // namespace qiv
