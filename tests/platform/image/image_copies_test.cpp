#include "platform/image/image_copies.h"
#include "doubles/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>

#include "doubles/fat12.h"
#include "platform/host_dir.h"

namespace qiv {
namespace {

using testing::HostDir;
using testing::Slurp;

void Le16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// A 1.44 MB floppy whose root holds one file of one cluster per (11-byte name, contents).
std::string Floppy(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string b(2880 * 512, '\0');
  b[0] = '\xEB';
  b[1] = '\x3C';
  b[2] = '\x90';
  b.replace(3, 8, "QIVTEST ");
  Le16(b, 11, 512);
  b[13] = 1;
  Le16(b, 14, 1);
  b[16] = 2;
  Le16(b, 17, 224);
  Le16(b, 19, 2880);
  b[21] = '\xF0';
  Le16(b, 22, 9);
  Le16(b, 24, 18);
  Le16(b, 26, 2);
  b[510] = '\x55';
  b[511] = '\xAA';
  for (std::size_t fat : {512u, 512u + 9 * 512u}) {
    testing::PutFat12(b, fat, 0, 0xFF0);
    testing::PutFat12(b, fat, 1, 0xFFF);
  }
  const std::size_t root = 19 * 512;
  const std::size_t data = 33 * 512;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::uint32_t cluster = static_cast<std::uint32_t>(2 + i);
    for (std::size_t fat : {512u, 512u + 9 * 512u}) testing::PutFat12(b, fat, cluster, 0xFFF);
    std::string& e = b;
    const std::size_t at = root + i * 32;
    e.replace(at, 11, files[i].first);
    e[at + 11] = 0x20;
    Le16(e, at + 22, 0x6000);                    // 12:00
    Le16(e, at + 24, (20 << 9) | (1 << 5) | 1);  // 2000-01-01
    Le16(e, at + 26, cluster);
    Le16(e, at + 28, static_cast<unsigned>(files[i].second.size()));
    e.replace(data + (cluster - 2) * 512, files[i].second.size(), files[i].second);
  }
  return b;
}

std::unique_ptr<ImageDrive> Mount(const std::string& bytes) {
  auto drive = ImageDrive::FromBytes(MemoryImageBytes(bytes), "a.hdm", 0);
  EXPECT_TRUE(drive.ok()) << drive.status().message();
  return drive.ok() ? std::move(*drive) : nullptr;
}

// The host path of a file of drive A:, or empty with the reason in *error (when given).
std::string CopyOf(ImageCopies& copies, ImageDrive& drive,
                   const std::vector<std::string_view>& comps, std::string* error = nullptr) {
  StatusOr<std::string> host = copies.HostPath('A', drive, comps, false);
  if (!host.ok() && error != nullptr) *error = host.status().message();
  return host.value_or("");
}

void Age(const std::string& path, long seconds) {
  const std::time_t t = std::time(nullptr) - seconds;
  timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(ImageCopies, EachDosPathHasACopyOfItsOwn) {
  // Two names that differ only in bytes without a Unicode form, and one that is like them on
  // the host already.
  auto drive = Mount(Floppy(
      {{"\x85\x40X     TXT", "first"}, {"\x85\x41X     TXT", "second"}, {"X~2     TXT", "third"}}));
  ASSERT_NE(drive, nullptr);
  HostDir t;
  ImageCopies copies(t / "area", t.path());
  std::string error;
  const std::string a = CopyOf(copies, *drive, {"\x85\x40X.TXT"}, &error);
  const std::string b = CopyOf(copies, *drive, {"\x85\x41X.TXT"}, &error);
  const std::string c = CopyOf(copies, *drive, {"X~2.TXT"}, &error);
  EXPECT_EQ(error, "");
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(Slurp(a), "first");
  EXPECT_EQ(Slurp(b), "second");
  EXPECT_EQ(Slurp(c), "third");
  // The same DOS path names the same copy again.
  EXPECT_EQ(CopyOf(copies, *drive, {"\x85\x41X.TXT"}, &error), b);
}

TEST(ImageCopies, ACopyThatCannotBeWrittenIsAnError) {
  auto drive = Mount(Floppy({{"LOG     TXT", std::string(400, 'x')}}));
  ASSERT_NE(drive, nullptr);
  HostDir t;
  // A disk that takes no more than 100 bytes a file (as a full one would), in a child.
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{100, 100};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    ImageCopies copies(t / "area", t.path());
    std::string error;
    const std::string host = CopyOf(copies, *drive, {"LOG.TXT"}, &error);
    const bool ok = host.empty() && error.find("no copy of A:\\LOG.TXT: cannot write") == 0 &&
                    !std::filesystem::exists(copies.run_dir() + "/A/LOG.TXT");
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ImageCopies, AnAreaThatIsNotOursGivesWayToAPrivateOne) {
  auto drive = Mount(Floppy({{"LOG     TXT", "x"}}));
  ASSERT_NE(drive, nullptr);
  HostDir t;
  t.Dir("open");
  ::chmod((t / "open").c_str(), 0777);
  std::filesystem::create_directory_symlink(t.path(), t / "link");
  for (const char* base : {"open", "link"}) {
    ImageCopies copies(t / base, t.path());
    std::string error;
    const std::string host = CopyOf(copies, *drive, {"LOG.TXT"}, &error);
    EXPECT_EQ(error, "") << base;
    const std::string prefix = t / ("qiv98-" + std::to_string(::geteuid()) + "-");
    EXPECT_EQ(host.rfind(prefix, 0), 0u) << host;
    struct stat st;
    ASSERT_EQ(::lstat(std::filesystem::path(copies.run_dir()).parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
  }
  // None can be made: the message names the cause.
  ImageCopies none(t / "open", t / "missing");
  std::string error;
  EXPECT_EQ(CopyOf(none, *drive, {"LOG.TXT"}, &error), "");
  EXPECT_EQ(error.rfind("no copy area: " + t / "open" + " is open to other users", 0), 0u) << error;
}

TEST(ImageCopies, LeftoversOfEndedRunsGoAndKeptCopiesAfterADay) {
  auto drive = Mount(Floppy({{"LOG     TXT", "x"}}));
  ASSERT_NE(drive, nullptr);
  HostDir t;
  const std::string area = t / "area";
  ::mkdir(area.c_str(), 0700);
  struct Left {
    const char* name;
    bool locked;
    long kept_for;  // seconds since the copies were kept; -1: none kept
    long age;       // of the directory
    bool stays;
  } lefts[] = {
      {"run-dead", false, -1, 3600, false},     // ended by SIGKILL
      {"run-nolock", false, -1, 3600, false},   // no lock at all
      {"run-alive", true, -1, 3600, true},      // a run that still lives
      {"run-kept", false, 3600, 3600, true},    // --host-path copies of an hour ago
      {"run-old", false, 90000, 90000, false},  // ... and of more than a day ago
      {"run-young", false, -1, 0, true},        // its run may not have its lock yet
  };
  std::vector<int> locks;
  for (const Left& l : lefts) {
    const std::string dir = area + "/" + l.name;
    ::mkdir(dir.c_str(), 0700);
    t.File(std::string("area/") + l.name + "/A");
    if (std::string(l.name) != "run-nolock") {
      const int fd = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT, 0600);
      if (l.locked) {
        ::flock(fd, LOCK_EX);
        locks.push_back(fd);
      } else {
        ::close(fd);
      }
    }
    if (l.kept_for >= 0) {
      t.File(std::string("area/") + l.name + "/kept");
      Age(dir + "/kept", l.kept_for);
    }
    Age(dir, l.age);
  }
  {
    ImageCopies copies(area, t.path());
    std::string error;
    ASSERT_NE(CopyOf(copies, *drive, {"LOG.TXT"}, &error), "") << error;
    for (const Left& l : lefts) {
      EXPECT_EQ(std::filesystem::exists(area + "/" + l.name), l.stays) << l.name;
    }
    EXPECT_TRUE(std::filesystem::exists(copies.run_dir()));
    // The run's own directory is locked while it lives.
    const int fd = ::open((copies.run_dir() + "/lock").c_str(), O_RDONLY);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
  }
  for (int fd : locks) ::close(fd);
  // Kept copies are marked, and stay; the others go at the end of the run.
  std::string kept_dir;
  {
    ImageCopies copies(area, t.path());
    ASSERT_NE(CopyOf(copies, *drive, {"LOG.TXT"}), "");
    copies.Keep();
    kept_dir = copies.run_dir();
  }
  EXPECT_TRUE(std::filesystem::exists(kept_dir + "/kept"));
  EXPECT_EQ(Slurp(kept_dir + "/A/LOG.TXT"), "x");
  std::string gone_dir;
  {
    ImageCopies copies(area, t.path());
    ASSERT_NE(CopyOf(copies, *drive, {"LOG.TXT"}), "");
    gone_dir = copies.run_dir();
  }
  EXPECT_FALSE(std::filesystem::exists(gone_dir));
  EXPECT_TRUE(std::filesystem::exists(kept_dir));
}

}  // namespace
}  // namespace qiv
