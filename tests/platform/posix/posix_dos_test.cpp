/*
 * Runs PosixDos on real temporary directories and checks how it maps DOS paths to host files and
 * back. Most tests build a tree with HostDir, mount it as A: through OneDrive, and then compare
 * listings, host paths, attributes or text with what the tree holds. Several change the tree
 * behind a live PosixDos, since it keeps listings between calls and must notice when one no longer
 * holds. The probe shows whether a directory was read again. Permission tests fork, so that only
 * the child gives up its privileges. The last tests cover the building of the configuration and
 * the checking of mount paths.
 */
#include "platform/posix/posix_dos.h"
#include "doubles/opened.h"
#include "platform/posix/mount_check.h"
#include "platform/posix/posix_dos_listing.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "doubles/posix_dos_probe.h"
#include "platform/dos_names.h"
#include "platform/dos_queries.h"
#include "platform/host_dir.h"

namespace qiv {
namespace {

using qiv::testing::Opened;

using ::testing::ElementsAre;
using testing::HostDir;
using testing::Names;

// An empty cwd means the root itself, which starts the run on A:. The program's drive Z: lies on a
// directory that the tests do not make, so a test that needs only A: also shows that a mount
// without a directory does no harm to the others.
PosixDosConfig OneDrive(const std::string& root, const std::string& cwd = "") {
  PosixDosConfig c;
  c.mounts['A'] = root;
  c.host_cwd = cwd.empty() ? root : cwd;
  c.program_name_upper = "QIV98";
  c.program_drive = 'Z';
  c.mounts['Z'] = root + "/nonexistent-home";
  return c;
}

// One directory holds a host name of each awkward kind, so that the aliases are also tested
// against each other and in one sorted listing.
TEST(PosixDosTest, HostNamesBecomeDosNames) {
  HostDir t;
  t.Dir("log/hosta");
  t.File("log/HOSTA_", "1 x\r\n");
  t.File("log/readme.txt");
  t.File("log/README.TXT");  // folds onto readme.txt, comes first in host byte order
  t.File("log/longfilename.html");
  t.File("log/longfilenames.html");
  t.File("log/.hidden");
  t.File("log/\xE4\xBC\x9A\xE8\xAD\xB0.txt");  // 会議.txt in UTF-8
  t.File("log/\x95\x5C.txt");                  // 表.txt with a raw Shift-JIS name
  t.File("log/\x92\xCA\x90\x4D");              // 通信 raw, its CA 90 a valid UTF-8 pair
  t.File("log/a b");
  // The target comes first and is relative to the link's own directory. A link to a directory
  // shows as a directory, while the dangling link, the two that point at each other and the fifo
  // must be missing from the listing below.
  t.Link("hosta", "log/tohosta");
  t.Link("missing", "log/dangling");
  t.Link("loop1", "log/loop2");
  t.Link("loop2", "log/loop1");
  ::mkfifo((t / "log/fifo").c_str(), 0644);
  PosixDos dos(OneDrive(t.path()));
  // The order is that of the DOS names' bytes, not of the host names: 89 EF comes before 92 CA and
  // that before 95 5C, all of them after the ASCII names.
  EXPECT_THAT(Names(dos, "A:\\LOG\\*.*"),
              ElementsAre(".", "..", "AB~1", "HOSTA", "HOSTA_", "LONGFI~1.HTM", "LONGFI~2.HTM",
                          "README.TXT", "README~1.TXT", "TOHOSTA", "\x89\xEF\x8B\x63.TXT",
                          "\x92\xCA\x90\x4D", "\x95\x5C.TXT"));
  // With the archive attribute alone the directories drop out: ".", "..", HOSTA and the link
  // TOHOSTA.
  EXPECT_THAT(
      Names(dos, "A:\\LOG\\*.*", kAttrArchive),
      ElementsAre("AB~1", "HOSTA_", "LONGFI~1.HTM", "LONGFI~2.HTM", "README.TXT", "README~1.TXT",
                  "\x89\xEF\x8B\x63.TXT", "\x92\xCA\x90\x4D", "\x95\x5C.TXT"));
  // The root of a drive has no "." and "..", unlike the subdirectory above.
  EXPECT_THAT(Names(dos, "A:\\*.*"), ElementsAre("LOG"));
  EXPECT_THAT(Names(dos, "a:\\log\\hosta_"), ElementsAre("HOSTA_"));
  // A hidden host file cannot be reached by its exact name either, so leaving it out is not a
  // matter of the wildcard.
  EXPECT_THAT(Names(dos, "A:\\LOG\\.HIDDEN"), ElementsAre());
  // Aliases lead to their host files.
  EXPECT_EQ(dos.HostPath("A:\\LOG\\README~1.TXT").value(), t / "log/readme.txt");
  EXPECT_EQ(dos.HostPath("A:\\LOG\\\x95\x5C.TXT").value(), t / "log/\x95\x5C.txt");
  // Only the part that exists is translated. TOHOSTA becomes tohosta, and from the first unknown
  // component on the text stays as typed, case included, so a new file gets the name the user
  // wrote.
  EXPECT_EQ(dos.HostPath("A:\\LOG\\TOHOSTA\\new\\File.txt").value(),
            t / "log/tohosta/new/File.txt");
  EXPECT_EQ(dos.HostPath("A:\\LOG\\").value(), t / "log/");
  // A drive without a mount gives an empty path as its value, not an error; value() would fail on
  // one.
  EXPECT_EQ(dos.HostPath("B:\\X").value(), "");
  EXPECT_TRUE(dos.ChangeDir("A:\\LOG\\TOHOSTA"));
  // A relative name is resolved from the directory just entered.
  EXPECT_EQ(dos.HostPath("x.txt").value(), t / "log/tohosta/x.txt");
}

// Three host names fold to A.TXT. The one that is spelled so keeps the name, and the others get
// numbers in host byte order: "A.txt" (second letter group lower, first letter 41) comes before
// "a.txt" (61), hence ~1 and ~2.
TEST(PosixDosTest, NamesFoldingTogetherAndTakenAliases) {
  HostDir t;
  t.File("a.txt");
  t.File("A.txt");
  t.File("A.TXT");
  t.File("AB~1");  // a valid name that an alias would otherwise take
  t.File("a b");
  PosixDos dos(OneDrive(t.path()));
  EXPECT_THAT(Names(dos, "A:\\*.*"), ElementsAre("A.TXT", "AB~1", "AB~2", "A~1.TXT", "A~2.TXT"));
  EXPECT_EQ(dos.HostPath("A:\\A~1.TXT").value(), t / "A.txt");
  EXPECT_EQ(dos.HostPath("A:\\A~2.TXT").value(), t / "a.txt");
  EXPECT_EQ(dos.HostPath("A:\\AB~2").value(), t / "a b");
}

// Lookups go the way found before only while it still leads to the same host entries.
TEST(PosixDosTest, LookupsFollowChangesAboveTheDirectory) {
  struct Case {
    const char* log;
    const char* host;
    const char* file;
  };
  // The first case has host names equal to the DOS names, the second has names that must be
  // matched by folding. Both ways of finding an entry have to notice the change.
  for (const Case& c : {Case{"LOG", "HOSTA", "X.TXT"}, Case{"log", "hosta", "x.txt"}}) {
    SCOPED_TRACE(c.log);
    HostDir t;
    std::string dir = std::string(c.log) + "/" + c.host;
    t.Dir(dir);
    t.File(dir + "/" + c.file, "12345");
    PosixDos dos(OneDrive(t.path()));
    // This first lookup and the ChangeDir after it give PosixDos a known way to the directory,
    // which the rename then makes stale.
    EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\X.TXT"), ElementsAre("X.TXT"));
    ASSERT_TRUE(dos.ChangeDir("A:\\LOG\\HOSTA"));
    // The parent renamed and a new one of the same name made, without the file.
    ASSERT_EQ(::rename((t / c.log).c_str(), (t / "old").c_str()), 0);
    t.Dir(dir);
    EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\X.TXT"), ElementsAre());
    // The old tree is still complete under its new name, so the file must be found there and not
    // under LOG, though the path to LOG looks as it did before.
    EXPECT_THAT(Names(dos, "A:\\OLD\\HOSTA\\X.TXT"), ElementsAre("X.TXT"));
    // The new directory exists and lacks the file, so the error is "file not found"; once the
    // parent is gone, the same path gives "path not found".
    EXPECT_EQ(dos.OpenText("A:\\LOG\\HOSTA\\X.TXT").status().code(), kErrFileNotFound);
    EXPECT_TRUE(dos.OpenText("A:\\OLD\\HOSTA\\X.TXT").ok());
    // The parent gone altogether.
    std::filesystem::remove_all(t / c.log);
    // The directory entered earlier is now gone, yet a search there just finds nothing, and
    // entering it again is refused.
    EXPECT_THAT(Names(dos, "A:\\LOG\\HOSTA\\X.TXT"), ElementsAre());
    EXPECT_FALSE(dos.ChangeDir("A:\\LOG\\HOSTA"));
    EXPECT_EQ(dos.OpenText("A:\\LOG\\HOSTA\\X.TXT").status().code(), kErrPathNotFound);
  }
}

TEST(PosixDosTest, NewEntriesAboveTakeOverADosName) {
  HostDir t;
  t.Dir("Long Name B");
  t.File("Long Name B/X", "1");
  t.Dir("log");
  t.File("log/x", "22");
  t.Settle();
  PosixDos dos(OneDrive(t.path()));
  FindEntry e;
  // "Long Name B" loses its spaces and is cut to six letters, LONGNA, plus the number ~1.
  ASSERT_TRUE(dos.FindFirst("A:\\LONGNA~1\\X", kAttrArchive, e));
  ASSERT_TRUE(dos.FindFirst("A:\\LOG\\X", kAttrArchive, e));
  // The size tells the files apart: "22" has two bytes, so this is log/x.
  EXPECT_EQ(e.size, 2);
  // "Long Name A" comes first and takes the first alias; "LOG" comes before "log".
  t.Dir("Long Name A");
  t.Dir("LOG");
  t.Settle();
  // The alias LONGNA~1 now means "Long Name A", which holds no X, and "Long Name B" has moved on
  // to ~2. In the same way LOG names the new empty directory and the old one becomes LOG~1.
  EXPECT_FALSE(dos.FindFirst("A:\\LONGNA~1\\X", kAttrArchive, e));
  EXPECT_TRUE(dos.FindFirst("A:\\LONGNA~2\\X", kAttrArchive, e));
  EXPECT_FALSE(dos.FindFirst("A:\\LOG\\X", kAttrArchive, e));
  ASSERT_TRUE(dos.FindFirst("A:\\LOG~1\\X", kAttrArchive, e));
  // Still two bytes, so the renumbered alias leads to the original file.
  EXPECT_EQ(e.size, 2);
}

TEST(PosixDosTest, FoundFilesShowTheirCurrentState) {
  HostDir t;
  t.File("X.TXT", "12345");
  t.Settle();
  PosixDos dos(OneDrive(t.path()));
  FindEntry e;
  ASSERT_TRUE(dos.FindFirst("A:\\X.TXT", kAttrArchive, e));
  EXPECT_EQ(e.size, 5);
  // Appending to a file does not change its directory. The count must therefore stay the same
  // while the size goes from 5 to 8: the listing may be kept, but the file's own state has to be
  // asked for at each search.
  std::size_t reads = PosixDosProbe(dos).listings_read();
  int fd = ::open((t / "X.TXT").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "678", 3), 3);
  ::close(fd);
  ASSERT_TRUE(dos.FindFirst("A:\\X.TXT", kAttrArchive, e));  // grown in place
  EXPECT_EQ(e.size, 8);
  EXPECT_EQ(PosixDosProbe(dos).listings_read(), reads);
  // Replaced by a name that folds onto it, and by a directory.
  ::unlink((t / "X.TXT").c_str());
  t.File("x.txt", "1234567");
  ASSERT_TRUE(dos.FindFirst("A:\\X.TXT", kAttrArchive, e));
  // Seven bytes show that the new file was found, under the same DOS name but another host name.
  EXPECT_EQ(e.size, 7);
  ::unlink((t / "x.txt").c_str());
  t.Dir("X.TXT");
  // X.TXT is now a directory, so the kind remembered for the name must not be used: a search for
  // files alone misses it.
  EXPECT_FALSE(dos.FindFirst("A:\\X.TXT", kAttrArchive, e));
  ASSERT_TRUE(dos.FindFirst("A:\\X.TXT", kAttrDirectory, e));
  EXPECT_EQ(e.attr, kAttrDirectory);
}

TEST(PosixDosTest, WritePermissionOfTheUser) {
  HostUser user;
  user.uid = 1000;
  user.gid = 100;
  user.groups = {20, 30};
  // A HostUser left at its defaults counts as the superuser, as the last two rows show: writing is
  // allowed even with mode 0000.
  HostUser root;
  struct Case {
    mode_t mode;
    uid_t owner;
    gid_t group;
    const HostUser& who;
    bool writable;
  };
  // Just one set of bits decides: the owner's if the uid matches, else the group's if the gid or a
  // supplementary group matches, else the others'. For 0464 and group 30, user 1000 is not owner
  // 2000 but has 30 among the groups, so the middle digit 6 allows writing.
  const Case cases[] = {
      {0644, 1000, 1, user, true},    {0444, 1000, 1, user, false},
      {0464, 1000, 100, user, false},  // the owner's bit counts even where the group's allows
      {0464, 2000, 100, user, true},  {0464, 2000, 30, user, true},
      {0446, 2000, 30, user, false},  // the group's bit counts even where the others' allow
      {0446, 2000, 40, user, true},   {0444, 2000, 40, user, false},
      {0444, 1000, 1, root, true},    {0000, 2000, 40, root, true},
  };
  for (const Case& c : cases) {
    // The mode is printed in octal and the ids in decimal, to match the table above.
    EXPECT_EQ(HostWritable(c.mode, c.owner, c.group, c.who), c.writable)
        << std::oct << c.mode << " " << std::dec << c.owner << ":" << c.group;
  }
}

TEST(PosixDosTest, ReadOnlyBitForAnotherUser) {
  HostDir t;
  t.File("ro.txt");
  t.File("rw.txt");
  ::chmod((t / "ro.txt").c_str(), 0444);
  ::chmod((t / "rw.txt").c_str(), 0666);
  ::chmod(t.path().c_str(), 0755);
  // Privileges that are given up cannot be taken back, so this happens in a child. The modes are
  // set before the fork, and the root directory is opened to 0755 so that another user can get in.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first, because after setuid the process may no longer change it. Status 77
    // tells the parent that the switch failed. A child must leave through _exit, or it would run
    // the test program's exit handlers and flush its copied buffers a second time.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
    PosixDos dos(OneDrive(t.path()));
    FindEntry ro, rw;
    // The attributes are compared whole: the read-only bit must be set for 0444 and absent for
    // 0666, with no other bit beside the archive one.
    bool ok = dos.FindFirst("A:\\RO.TXT", kAttrArchive, ro) &&
              dos.FindFirst("A:\\RW.TXT", kAttrArchive, rw) &&
              ro.attr == (kAttrArchive | kAttrReadOnly) && rw.attr == kAttrArchive;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Without the switch of user the result would mean nothing, so the test is skipped. Any other
  // status, or death by a signal, fails it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PosixDosTest, EntryInformation) {
  HostDir t;
  t.File("f.txt", "12345");
  t.Dir("d");
  t.File("old");
  t.File("future");
  // tm_year counts from 1900 and tm_mon from 0, so 5 is June. With tm_isdst at -1, mktime works
  // out summer time itself, and the DOS time is expected to be local time in whatever zone the
  // test runs.
  struct tm lt = {};
  lt.tm_year = 1995 - 1900, lt.tm_mon = 5, lt.tm_mday = 15, lt.tm_hour = 13, lt.tm_min = 45;
  lt.tm_sec = 30, lt.tm_isdst = -1;
  t.Touch("f.txt", static_cast<long>(std::mktime(&lt)));
  // 86400 is the second day of 1970, before DOS dates begin.
  t.Touch("old", 86400);
  // This lies in the year 2128, past the last year a DOS date can hold, whose seven year bits
  // count from 1980.
  t.Touch("future", 5'000'000'000L);
  PosixDos dos(OneDrive(t.path()));
  FindEntry e;
  ASSERT_TRUE(dos.FindFirst("A:\\F.TXT", kAttrArchive, e));
  EXPECT_EQ(e.size, 5);
  EXPECT_EQ(e.attr, kAttrArchive);
  EXPECT_EQ(e.time, PackDosTime(1995, 6, 15, 13, 45, 30));
  ASSERT_TRUE(dos.FindFirst("A:\\OLD", kAttrArchive, e));
  // Too early a time is raised to the first DOS date instead of wrapping round.
  EXPECT_EQ(e.time, PackDosTime(1980, 1, 1, 0, 0, 0));
  ASSERT_TRUE(dos.FindFirst("A:\\FUTURE", kAttrArchive, e));
  // Too late a time becomes the last one there is; it ends in 58 because DOS times go in steps of
  // two seconds.
  EXPECT_EQ(e.time, PackDosTime(2107, 12, 31, 23, 59, 58));
  ASSERT_TRUE(dos.FindFirst("A:\\D", kAttrDirectory, e));
  EXPECT_EQ(e.attr, kAttrDirectory);
  EXPECT_FALSE(dos.FindFirst("A:\\D", kAttrArchive, e));
  if (::geteuid() != 0) {  // the superuser may write anything
    ::chmod((t / "f.txt").c_str(), 0444);
    // The mode is changed after the file was first found, so the read-only bit has to come from
    // its present state.
    ASSERT_TRUE(dos.FindFirst("A:\\F.TXT", kAttrArchive, e));
    EXPECT_EQ(e.attr, kAttrArchive | kAttrReadOnly);
  }
}

TEST(PosixDosTest, ListingIsCachedUntilTheDirectoryChanges) {
  HostDir t;
  t.File("a");
  t.Settle();
  PosixDos dos(OneDrive(t.path()));
  EXPECT_THAT(Names(dos, "A:\\*.*"), ElementsAre("A"));
  std::size_t reads = PosixDosProbe(dos).listings_read();
  // Another pattern on the same directory is answered from the listing already held, so the count
  // of readings stays.
  EXPECT_THAT(Names(dos, "A:\\A"), ElementsAre("A"));
  EXPECT_EQ(PosixDosProbe(dos).listings_read(), reads);
  // The single name is looked up through the cache as well, which takes the host directory and the
  // DOS name.
  EXPECT_TRUE(PosixDosProbe(dos).LookupCached(t.path(), "A"));
  t.File("b");  // the directory changes, and within the same second as its reading
  // A time stamp of whole seconds could not show these changes. Each listing must still have the
  // new file, with no waiting between the change and the search.
  EXPECT_THAT(Names(dos, "A:\\*.*"), ElementsAre("A", "B"));
  t.File("c");
  EXPECT_THAT(Names(dos, "A:\\*.*"), ElementsAre("A", "B", "C"));
  ::unlink((t / "a").c_str());
  EXPECT_THAT(Names(dos, "A:\\*.*"), ElementsAre("B", "C"));
}

TEST(PosixDosTest, DrivesDirectoriesAndFreeSpace) {
  HostDir t;
  t.Dir("work/sub");
  t.Dir("Mixed Case");
  // The working directory lies below the mount, so the run has to start in WORK\SUB on A:.
  PosixDosConfig c = OneDrive(t.path(), t / "work/sub");
  c.mounts['B'] = t / "no-such-dir";
  PosixDos dos(c);
  // CurrentDrive counts from A: as 1. In CurrentDir and FreeSpace the same numbers name a drive,
  // and CurrentDir takes 0 as the current one.
  EXPECT_EQ(dos.CurrentDrive(), 1);
  // The directory comes in DOS form, without a drive or a leading backslash.
  EXPECT_EQ(dos.CurrentDir(0)->str(), "WORK\\SUB");
  EXPECT_FALSE(dos.CurrentDir(2).has_value());  // mounted on a directory that does not exist
  EXPECT_FALSE(dos.CurrentDir(3).has_value());
  EXPECT_FALSE(dos.ChangeDir("C:\\"));
  EXPECT_FALSE(dos.ChangeDir("B:\\"));
  EXPECT_FALSE(dos.ChangeDir("A:\\NOPE"));
  EXPECT_TRUE(dos.ChangeDir("A:\\MIXEDC~1"));
  EXPECT_EQ(dos.CurrentDir(1)->str(), "MIXEDC~1");
  // The current directory is A:\MIXEDC~1, so ".." leads to the root, "work" is added in capitals
  // and the "." falls away.
  EXPECT_EQ(dos.FullPath("..\\work\\.").str(), "A:\\WORK");
  EXPECT_GT(dos.FreeSpace(1), 0);
  // -1 stands for no answer, both for B: with its missing directory and for C: without a mount.
  EXPECT_EQ(dos.FreeSpace(2), -1);
  EXPECT_EQ(dos.FreeSpace(3), -1);
  EXPECT_THAT(Names(dos, "B:\\*.*"), ElementsAre());
  // The program's path is made up from drive and name; the directory behind Z: need not exist.
  EXPECT_EQ(dos.ProgramPath().str(), "Z:\\QIV98.EXE");
  // A drive counts as mounted once it is configured, even on a missing directory, and its letter
  // may be given in either case.
  EXPECT_TRUE(PosixDosProbe(dos).IsMounted('b'));
  EXPECT_FALSE(PosixDosProbe(dos).IsMounted('C'));
}

TEST(PosixDosTest, UnreadableDirectoryCanBeEnteredButShowsNothing) {
  HostDir t;
  t.Dir("locked");
  t.File("locked/x");
  ::chmod((t / "locked").c_str(), 0311);  // search but no read permission
  ::chmod(t.path().c_str(), 0755);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The superuser passes over mode bits, so the child has to be someone else for 0311 to matter.
    // As "other" it has the search bit alone; run by a plain user, the owner's bits 3 also lack
    // reading.
    if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(77);
    PosixDos dos(OneDrive(t.path()));
    // ChangeDir needs only the search right. The names cannot be read, so even the exact name X is
    // not found, though the host would open it.
    bool ok = dos.ChangeDir("A:\\LOCKED") && Names(dos, "A:\\LOCKED\\*.*").empty() &&
              Names(dos, "A:\\LOCKED\\X").empty();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot drop privileges";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PosixDosTest, OpenText) {
  HostDir t;
  t.Dir("d");
  // The lines end in CR LF, a lone CR and a lone LF, and the byte 1A ends the text, so the "e"
  // after it must not show up. The literal is split there because "\x1Ae" would be read as one
  // longer hex escape.
  t.File("sjis.txt",
         "\x89\xEF\r\nb\rc\nd\x1A"
         "e");
  t.File("utf8.txt", "\xE4\xBC\x9A\n" + std::string(600, '\xEF') + "\n");
  std::string big;
  for (int i = 0; i < 300; ++i) big += "\xE4\xBC\x9A";  // 900 bytes, 600 in Shift-JIS
  t.File("utf8.txt", "\xE4\xBC\x9A\n" + big + "\nz");
  PosixDos dos(OneDrive(t.path()));
  auto f = Opened(dos.OpenText("A:\\SJIS.TXT"));
  ASSERT_TRUE(f);
  std::vector<std::string> lines;
  Str255 line;
  while (f->ReadLine(line) == TextFile::Read::kLine) lines.push_back(line.str());
  EXPECT_THAT(lines, ElementsAre("\x89\xEF", "b", "c", "d"));

  f = Opened(dos.OpenText("A:\\UTF8.TXT"));
  ASSERT_TRUE(f);
  lines.clear();
  while (f->ReadLine(line) == TextFile::Read::kLine) lines.push_back(line.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "\x89\xEF");
  // The 600 bytes of the line are cut to what a Str255 holds: 127 whole characters and the first
  // byte of the next.
  EXPECT_EQ(lines[1].size(), 255u);
  EXPECT_EQ(lines[1].substr(0, 4), "\x89\xEF\x89\xEF");
  // The rest of the overlong line was thrown away, not handed out as a line of its own.
  EXPECT_EQ(lines[2], "z");

  // Files longer than the first read: a UTF-8 one is converted all through, a Shift-JIS one
  // read on from where its first bytes showed it.
  std::string long_utf8, long_sjis = "\x89\xEF\n";
  // Either text comes to about 120,000 bytes. The Shift-JIS one has its only two-byte character at
  // the very start and plain ASCII after it.
  for (int i = 0; i < 30000; ++i) long_utf8 += "\xE4\xBC\x9A\n", long_sjis += "abc\n";
  t.File("long8.txt", long_utf8 + "end");
  t.File("longs.txt", long_sjis + "end");
  // The counts include the last line, which has no line end: 30000 + 1, and one more for the line
  // that opens the Shift-JIS text.
  for (auto [name, count] : {std::pair{"A:\\LONG8.TXT", 30001u}, {"A:\\LONGS.TXT", 30002u}}) {
    f = Opened(dos.OpenText(name));
    ASSERT_TRUE(f) << name;
    lines.clear();
    while (f->ReadLine(line) == TextFile::Read::kLine) lines.push_back(line.str());
    EXPECT_EQ(lines.size(), count) << name;
    EXPECT_EQ(lines.front(), "\x89\xEF") << name;
    EXPECT_EQ(lines.back(), "end") << name;
  }

  struct Case {
    std::string path;
    int error;
  };
  // "File not found" is for a missing name in a directory that exists. A missing directory, a file
  // used as one, and an unmounted drive all give "path not found", and opening a directory is
  // "access denied".
  const Case cases[] = {
      {"A:\\NONE.TXT", kErrFileNotFound},    {"A:\\NODIR\\X", kErrPathNotFound},
      {"A:\\SJIS.TXT\\X", kErrPathNotFound}, {"A:\\D", kErrAccessDenied},
      {"Q:\\X", kErrPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dos.OpenText(c.path).status().code(), c.error) << c.path;
  }
}

TEST(PosixDosTest, StandardOutputIsUtf8) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  HostDir t;
  PosixDosConfig c = OneDrive(t.path());
  c.stdout_fd = fds[1];
  // The first value is UTF-8 and has to reach the program in Shift-JIS; the lone byte 95 is not
  // UTF-8 and must come through unchanged.
  c.env_utf8 = {"A=\xE4\xBC\x9A", "B=\x95"};
  PosixDos dos(c);
  // The text is short enough for the pipe's buffer, so it can be written in full before anyone
  // reads.
  ASSERT_TRUE(dos.WriteStdout("\x8C\xA9\x82\xC2 ok\r\n").ok());
  ::close(fds[1]);
  char buf[64];
  ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  // A failed read gives -1, which as an unsigned length would be enormous; the lower bound of 0
  // turns it into an empty string and an ordinary test failure.
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))),
            "\xE8\xA6\x8B\xE3\x81\xA4 ok\r\n");
  EXPECT_THAT(dos.Environment(), ElementsAre("A=\x89\xEF", "B=\x95"));
}

TEST(PosixDosTest, ConfigurationFromOptionsAndEnvironment) {
  HostDir t;
  t.Dir("logs");
  t.Dir("other");
  // The letter "b" is raised to B, and "." is taken from the working directory given here, not
  // from that of the test process.
  PosixDosConfig c =
      MakePosixDosConfig({{'b', "."}, {'Z', t / "other"}},
                         {"QIV98_DRIVE_B=/nowhere", "QIV98_DRIVE_C=" + t / "other", "HOME=/home/u"},
                         t / "logs", "QIV")
          .value();
  EXPECT_EQ(c.mounts['B'], t / "logs");  // the option wins, made absolute
  EXPECT_EQ(c.mounts['C'], t / "other");
  // Z: is taken by an option, so the program's own directory moves down to the next letter, Y:.
  EXPECT_EQ(c.program_drive, 'Y');
  // With neither QIV98_HOME nor XDG_CONFIG_HOME set, the directory is built from HOME.
  EXPECT_EQ(c.mounts['Y'], "/home/u/.config/qiv98");
  PosixDos dos(c);
  EXPECT_EQ(dos.CurrentDrive(), 2);  // the mount holding the working directory
  EXPECT_EQ(dos.ProgramPath().str(), "Y:\\QIV.EXE");

  PosixDosConfig d =
      MakePosixDosConfig({}, {"QIV98_HOME=/h", "XDG_CONFIG_HOME=/x"}, t / "logs", "QIV98").value();
  // Without options there are just two mounts: the working directory as C: and the program's
  // directory as Z:.
  EXPECT_EQ(d.mounts.size(), 2u);
  EXPECT_EQ(d.mounts['C'], t / "logs");
  // QIV98_HOME wins over XDG_CONFIG_HOME and is used as it stands, while the latter gets "/qiv98"
  // added, as the next case shows.
  EXPECT_EQ(d.mounts['Z'], "/h");
  PosixDosConfig x = MakePosixDosConfig({}, {"XDG_CONFIG_HOME=/x"}, "/", "QIV98").value();
  EXPECT_EQ(x.mounts['Z'], "/x/qiv98");

  // Outside every mount the run starts on C:, the working directory, at its root.
  PosixDosConfig e =
      MakePosixDosConfig({{'D', t / "other"}, {'E', t / "logs"}}, {}, "/", "Q").value();
  PosixDos dos2(e);
  EXPECT_EQ(dos2.CurrentDrive(), 3);
  EXPECT_EQ(dos2.CurrentDir(0)->str(), "");
}

TEST(PosixDosTest, WorkingDirectoryStaysDriveCAndTildeIsHome) {
  HostDir t;
  t.Dir("home");
  t.Dir("home/pc98");
  t.Dir("home/b");
  t.Dir("work");
  t.File("work/MY.CFG", "!QIVF\r\n");
  // Another mount leaves C: on the working directory, so that /cmy.cfg finds the file there.
  PosixDosConfig c =
      MakePosixDosConfig({{'A', "~/pc98"}}, {"HOME=" + t / "home", "QIV98_DRIVE_B=~/b"}, t / "work",
                         "QIV98")
          .value();
  // The tilde is expanded from HOME in options and in environment values alike; no shell has done
  // it for a path that follows "A=" or the like.
  EXPECT_EQ(c.mounts['A'], t / "home/pc98");
  EXPECT_EQ(c.mounts['B'], t / "home/b");
  EXPECT_EQ(c.mounts['C'], t / "work");
  PosixDos dos(c);
  EXPECT_EQ(dos.CurrentDrive(), 3);
  EXPECT_TRUE(dos.OpenText("MY.CFG").ok());
  // A mount that holds the working directory is where the run starts, C: or not.
  PosixDosConfig h = MakePosixDosConfig({{'A', t.path()}}, {}, t / "work", "QIV98").value();
  // t/work lies inside A:, which therefore is drive 1 at the start, ahead of C:.
  EXPECT_EQ(PosixDos(h).CurrentDrive(), 1);
  // --drive=C: puts C: elsewhere.
  PosixDosConfig o = MakePosixDosConfig({{'C', t / "home"}}, {}, t / "work", "QIV98").value();
  EXPECT_EQ(o.mounts['C'], t / "home");
  // 0 means that no drive was set up for the working directory, since the option took the letter
  // C.
  EXPECT_EQ(o.working_dir_drive, 0);
}

TEST(PosixDosTest, MountPathIsADirectoryOrAnImageFile) {
  HostDir t;
  t.Dir("dir");
  t.File("file", "x");
  EXPECT_EQ(CheckMountPath(t / "dir")->kind, MountKind::kDirectory);
  // A file is an image (whether it is one is for the image reader to say).
  const MountCheck file = CheckMountPath(t / "file").value();
  EXPECT_EQ(file.kind, MountKind::kImage);
  EXPECT_EQ(file.image_file, t / "file");
  // The "#2" is split off as the partition number, and the rest must name an existing file.
  const MountCheck part = CheckMountPath(t / "file#2").value();
  EXPECT_EQ(part.kind, MountKind::kImage);
  EXPECT_EQ(part.image_file, t / "file");
  EXPECT_EQ(part.partition, 2);
  const StatusOr<MountCheck> missing = CheckMountPath(t / "missing");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.status().message(), "no such directory or image file");
  // A partition number does not excuse a missing file.
  EXPECT_FALSE(CheckMountPath(t / "missing#2").ok());
  // The device exists but is neither a directory nor a regular file, which earns a message of its
  // own.
  EXPECT_EQ(CheckMountPath("/dev/null").status().message(),
            "neither a directory nor a disk-image file");
}

}  // namespace
}  // namespace qiv
