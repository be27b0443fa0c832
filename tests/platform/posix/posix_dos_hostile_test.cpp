// The host stand-in over archives that hold what no DOS disk can: FIFOs and devices behind
// names, files the process may not read, huge files, directories dated in the future or removed
// while they are browsed, and more large directories than memory should keep.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doubles/opened.h"
#include "doubles/posix_dos_probe.h"
#include "platform/dos_queries.h"
#include "platform/host_child.h"
#include "platform/host_dir.h"
#include "platform/posix/file_parent_memory.h"
#include "platform/posix/posix_dos.h"

namespace qiv {
namespace {

using qiv::testing::Opened;

using testing::ChildResult;
using ::testing::ElementsAre;
using testing::HostDir;
using testing::InChild;
using testing::Names;

PosixDosConfig OneDrive(const std::string& root) {
  PosixDosConfig c;
  c.mounts['A'] = root;
  c.host_cwd = root;
  c.program_name_upper = "QIV98";
  c.program_drive = 'Z';
  c.mounts['Z'] = root + "/nonexistent-home";
  return c;
}

std::vector<std::string> Lines(TextFile& f) {
  std::vector<std::string> out;
  Str255 line;
  while (f.ReadLine(line) == TextFile::Read::kLine) out.push_back(line.str());
  return out;
}

// A name listed as a regular file (through a link) whose target then becomes something else is
// absent when it is opened: the open neither waits for a writer nor reads a device without end.
TEST(HostileArchive, NamesThatTurnIntoFifosOrDevicesAreAbsent) {
  struct Case {
    const char* label;
    void (*turn)(const HostDir& t);
  };
  const Case cases[] = {
      {"fifo", [](const HostDir& t) { ::mkfifo((t / "target").c_str(), 0644); }},
      {"/dev/zero", [](const HostDir& t) { t.Link("/dev/zero", "target"); }},
      {"directory", [](const HostDir& t) { t.Dir("target"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostDir t;
    t.Dir("log/hosta");
    t.File("target", "\x94\xD4\x8D\x86\r\n 1 General\r\n");
    t.Link("../target", "log/HOSTA_");
    t.Settle("log");  // the listing of log/ is taken again, as the directory does not change
    EXPECT_EQ(InChild([&] {
                PosixDos dos(OneDrive(t.path()));
                if (Names(dos, "A:\\LOG\\HOSTA_") != std::vector<std::string>{"HOSTA_"}) {
                  return false;
                }
                ::unlink((t / "target").c_str());
                c.turn(t);
                return dos.OpenText("A:\\LOG\\HOSTA_").status().code() == kErrFileNotFound;
              }),
              ChildResult::kPassed);
  }
}

TEST(HostileArchive, ParentMemoryThatIsNoFileIsNotWritten) {
  HostDir t;
  ::mkfifo((t / "fifo").c_str(), 0644);
  EXPECT_EQ(InChild([&] {
              FileParentMemory mem(t / "fifo");
              char buf[4];
              return !mem.Write(0, "x") && !mem.Read(0, buf, 1);
            }),
            ChildResult::kPassed);
  FileParentMemory dev("/dev/zero");
  char buf[4];
  EXPECT_FALSE(dev.Read(0, buf, 4));
}

// A huge or sparse file costs a bounded time: whether it is UTF-8 is decided by its first MiB,
// and no more than its first 16 MiB are read.
TEST(HostileArchive, HugeFilesAreReadOnlySoFar) {
  HostDir t;
  std::string ascii(2 * 1024 * 1024, 'a');
  t.File("late.txt", ascii + "\n\xE4\xBC\x9A\n");
  t.File("early.txt", "\xE4\xBC\x9A\n" + ascii + "\n\xE4\xBC\x9A\n");
  PosixDos dos(OneDrive(t.path()));
  auto late = Opened(dos.OpenText("A:\\LATE.TXT"));
  ASSERT_TRUE(late);
  std::vector<std::string> lines = Lines(*late);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "\xE4\xBC\x9A");  // not looked at: taken as Shift-JIS bytes
  auto early = Opened(dos.OpenText("A:\\EARLY.TXT"));
  ASSERT_TRUE(early);
  lines = Lines(*early);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\x89\xEF");
  EXPECT_EQ(lines[2], "\x89\xEF");

  t.File("endless.txt", std::string(17 * 1024 * 1024, 'x') + "\nnever read\n");
  auto endless = Opened(dos.OpenText("A:\\ENDLESS.TXT"));
  ASSERT_TRUE(endless);
  lines = Lines(*endless);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  // A sparse index of 4 GiB: one line of NUL bytes, cut where the reading stops.
  int fd = ::open((t / "SPARSE_").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 4LL << 30), 0);
  ::close(fd);
  auto sparse = Opened(dos.OpenText("A:\\SPARSE_"));
  ASSERT_TRUE(sparse);
  lines = Lines(*sparse);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(255, '\0'));
}

// DOS has no unreadable files: one the user may not read is not found and not opened, and an
// index that cannot be read is absent rather than a fault.
TEST(HostileArchive, UnreadableFilesAreNotThere) {
  HostDir t;
  t.Dir("log/hosta");
  t.File("log/HOSTA_", "index");
  t.File("log/HOSTA.CMP", "companion");
  t.File("log/OTHER.CMP", "companion");
  ::chmod((t / "log/HOSTA_").c_str(), 0000);
  ::chmod((t / "log/HOSTA.CMP").c_str(), 0200);  // write-only
  ::chmod(t.path().c_str(), 0755);
  ChildResult r = InChild(
      [&] {
        PosixDos dos(OneDrive(t.path()));
        return Names(dos, "A:\\LOG\\*.*", kAttrArchive) == std::vector<std::string>{"OTHER.CMP"} &&
               Names(dos, "A:\\LOG\\HOSTA_").empty() && Names(dos, "A:\\LOG\\HOSTA.CMP").empty() &&
               dos.OpenText("A:\\LOG\\HOSTA_").status().code() == kErrFileNotFound &&
               dos.OpenText("A:\\LOG\\HOSTA.CMP").status().code() == kErrFileNotFound &&
               dos.OpenText("A:\\LOG\\OTHER.CMP").ok();
      },
      10, true);
  if (r == ChildResult::kNoUser) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_EQ(r, ChildResult::kPassed);
}

// A listing is taken again while its directory is unchanged, whatever the clock says of the
// directory's dates, and is read afresh as soon as the directory changed or was replaced.
TEST(HostileArchive, ListingsFollowTheDirectoryNotTheClock) {
  HostDir t;
  t.Dir("log/hosta");
  t.File("log/hosta/HOSTA_1", "1");
  t.File("log/hosta/HOSTA_2", "2");
  t.Touch("log/hosta", 4'000'000'000L);  // 2096: a FAT date, in the future
  PosixDos dos(OneDrive(t.path()));
  EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\*.*", kAttrArchive), ElementsAre("HOSTA_1", "HOSTA_2"));
  std::size_t reads = PosixDosProbe(dos).listings_read();
  for (int i = 0; i < 40; ++i) Names(dos, "A:\\LOG\\HOSTA\\HOSTA_3");
  EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\*.*", kAttrArchive), ElementsAre("HOSTA_1", "HOSTA_2"));
  EXPECT_EQ(PosixDosProbe(dos).listings_read(), reads);
}

TEST(HostileArchive, ADirectoryRemovedWhileBrowsedIsGone) {
  HostDir t;
  t.Dir("log/hosta");
  t.File("log/hosta/HOSTA_1", "1");
  t.File("log/hosta/HOSTA_2", "2");
  t.Touch("log/hosta", 4'000'000'000L);
  PosixDos dos(OneDrive(t.path()));
  EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\*.*", kAttrArchive), ElementsAre("HOSTA_1", "HOSTA_2"));
  // Removed while browsed, then made again with other files.
  ASSERT_TRUE(dos.ChangeDir("A:\\LOG\\HOSTA"));
  std::filesystem::remove_all(t / "log/hosta");
  EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\*.*", kAttrArchive), ElementsAre());
  EXPECT_FALSE(dos.ChangeDir("A:\\LOG\\HOSTA"));
  t.Dir("log/hosta");
  t.File("log/hosta/HOSTA_9", "9");
  t.Touch("log/hosta", 4'000'000'000L);
  EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\*.*", kAttrArchive), ElementsAre("HOSTA_9"));
  EXPECT_THAT(Names(dos, "HOSTA_1"), ElementsAre());
}

// The listings kept stay within their budget: those used longest ago are let go.
TEST(HostileArchive, ListingsKeptAreBounded) {
  HostDir t;
  for (int d = 0; d < 4; ++d) {
    std::string dir = "d" + std::to_string(d);
    t.Dir(dir);
    for (int i = 0; i < 3000; ++i) t.File(dir + "/f" + std::to_string(i));
  }
  PosixDosConfig c = OneDrive(t.path());
  c.listing_budget = 100 * 1024;  // a listing of 3,000 files takes some 60 KB
  PosixDos dos(c);
  for (int d = 0; d < 4; ++d) Names(dos, "A:\\D" + std::to_string(d) + "\\F1");
  EXPECT_FALSE(PosixDosProbe(dos).LookupCached(t / "d0", "F1"));  // let go
  EXPECT_TRUE(PosixDosProbe(dos).LookupCached(t / "d3", "F1"));   // the one used last
  EXPECT_LE(PosixDosProbe(dos).listing_bytes(), c.listing_budget);
  std::size_t reads = PosixDosProbe(dos).listings_read();
  EXPECT_THAT(Names(dos, "A:\\D3\\F2999"), ElementsAre("F2999"));
  EXPECT_EQ(PosixDosProbe(dos).listings_read(), reads);
}

}  // namespace
}  // namespace qiv
