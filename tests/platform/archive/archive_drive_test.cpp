// Archives as drives, mounted the way the program mounts them: LZH archives built byte by byte
// in every header level, archives made by the Debian tools (zip, 7z, jlha, genisoimage, tar),
// their listings against what those tools print, damaged archives, and a disk image inside a
// ZIP.
#include "platform/archive/archive_drive.h"
#include "doubles/opened.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/host_files.h"
#include "platform/archive/lzh_builder.h"
#include "platform/dos_names.h"
#include "platform/host_dir.h"
#include "platform/posix/posix_dos.h"

namespace qiv {
namespace {

using qiv::testing::Opened;

using qiv::testing::HostDir;
using qiv::testing::LzhBuilder;
using qiv::testing::LzhEntry;
using qiv::testing::Shell;
using qiv::testing::Slurp;
using qiv::testing::SourceDir;
using qiv::testing::Spit;

bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// One line per entry of a drive, walked from its root in find-first order:
// "PATH SIZE YYYY-MM-DD HH:MM:SS" ("PATH\" for a directory).
std::vector<std::string> Walk(Dos& dos, const std::string& dir) {
  std::vector<std::string> out;
  FindEntry e;
  std::vector<std::pair<std::string, bool>> found;
  for (auto s = dos.FindFirst(dir + "*.*", kAttrDirectory, e); s;) {
    std::string n(e.name.view());
    if (n != "." && n != "..") {
      char when[32];
      std::snprintf(when, sizeof when, " %04u-%02u-%02u %02u:%02u:%02u", (e.time >> 25) + 1980,
                    (e.time >> 21) & 15, (e.time >> 16) & 31, (e.time >> 11) & 31,
                    (e.time >> 5) & 63, (e.time & 31) * 2);
      bool d = (e.attr & kAttrDirectory) != 0;
      out.push_back(dir.substr(3) + n + (d ? "\\" : " " + std::to_string(e.size) + when));
      if (d) found.emplace_back(dir + n + "\\", true);
    }
    if (!s->Next(e)) break;
  }
  for (const auto& [sub, d] : found) {
    std::vector<std::string> more = Walk(dos, sub);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

std::string Contents(Dos& dos, const std::string& path) {
  StatusOr<std::unique_ptr<TextFile>> opened = dos.OpenText(path);
  if (!opened.ok()) return "error " + std::to_string(opened.status().code());
  std::unique_ptr<TextFile>& f = *opened;
  std::string out;
  Str255 line;
  TextFile::Read r;
  while ((r = f->ReadLine(line)) == TextFile::Read::kLine) out += line.str() + "|";
  if (r == TextFile::Read::kError) out += "read fault";
  return out;
}

// What `jlha l` lists of an LZH that `walk` (a drive's Walk) does not show the same: each file
// whose path is made of 8.3 names, with its size. Under a UTF-8 locale jlha prints each stored
// name byte as the character of that code (ISO-8859-1), so the Shift-JIS bytes come back as
// they are stored; names beginning with "." are hidden on the drive. (jlha takes the 5Ch trail
// byte of a level-0 name for a separator: such a name is no 8.3 path to it, and passed over.)
std::string JlhaFiles(const std::string& file, const std::vector<std::string>& walk) {
  std::istringstream in(Shell("LC_ALL=C.UTF-8 jlha l '" + file + "' 2>&1"));
  std::string line, missing;
  std::size_t files = 0;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string perm, size, ratio, month, day, when, name;
    if (!(row >> perm >> size >> ratio >> month >> day >> when >> name) || perm[0] != '[' ||
        name.back() == '/') {
      continue;
    }
    std::string raw;  // the stored bytes
    for (std::size_t i = 0; i < name.size(); ++i) {
      auto c = static_cast<unsigned char>(name[i]);
      if ((c == 0xC2 || c == 0xC3) && i + 1 < name.size()) {
        raw.push_back(static_cast<char>(((c & 0x03) << 6) | (name[++i] & 0x3F)));
      } else {
        raw.push_back(static_cast<char>(c));
      }
    }
    std::string dos;
    bool plain = true;
    for (std::size_t at = 0; at <= raw.size();) {
      std::size_t slash = std::min(raw.find('/', at), raw.size());
      std::string comp = raw.substr(at, slash - at);
      plain = plain && IsValidDosName(comp) && comp[0] != '.';
      dos += (dos.empty() ? "" : "\\") + DosUpper(comp);
      at = slash + 1;
    }
    if (!plain) continue;
    ++files;
    const std::string want = dos + " " + size + " ";
    if (std::none_of(walk.begin(), walk.end(),
                     [&](const std::string& w) { return w.rfind(want, 0) == 0; })) {
      missing += want + "|";
    }
  }
  return files == 0 ? "jlha listed no files: " + in.str() : missing;
}

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    t_.Dir("run");
  }
  // Mounts `file` as A:; false with the message in error_.
  bool Mount(const std::string& file, const std::string& more_env = "") {
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (t_ / "run")};
    if (!more_env.empty()) env.push_back(more_env);
    cfg_ = MakePosixDosConfig({{'A', file}}, env, t_.path(), "QIV98").value();
    error_.clear();
    const Status opened = OpenImageMounts(cfg_);
    error_ = opened.message();
    if (!opened.ok()) return false;
    dos_ = std::make_unique<PosixDos>(cfg_);
    return true;
  }
  const std::vector<std::string>& Problems() { return cfg_.images.at('A')->problems(); }

  HostDir t_;
  PosixDosConfig cfg_;
  std::string error_;
  std::unique_ptr<PosixDos> dos_;
};

// 1995-06-15 12:34:56, packed and as Unix time (UTC).
constexpr std::uint32_t kDosTime =
    (15u << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (34u << 5) | 28u;
constexpr std::uint32_t kUnixTime = 803219696;

// Adds an entry of a level-2 archive, stamped `after` seconds past kUnixTime.
void AddEntry(LzhBuilder& b, std::string dir, std::string name, std::string data,
              std::uint32_t after = 0, std::string method = "-lh0-") {
  LzhEntry e;
  e.dir = std::move(dir);
  e.name = std::move(name);
  e.data = std::move(data);
  e.unix_time = kUnixTime + after;
  e.method = std::move(method);
  b.Add(e);
}

// The names an LZH holds are its stored Shift-JIS bytes, a trail byte 5Ch and a PC-98-only
// character among them; a name that is no 8.3 name gets an alias; a directory that only a path
// names exists; names beginning with "." are hidden; the times are the entries' own.
TEST_F(ArchiveTest, LzhHeaderLevelsGiveTheStoredNames) {
  const std::string so_hyo = "\x83\x5C\x95\x5C.TXT";  // ソ表.TXT: both trail bytes are 5Ch
  const std::string pc98 = "\x85\x40\x86\xA0.TXT";    // no CP932 form
  for (int level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(level));
    LzhBuilder b(level);
    auto add = [&](std::string dir, std::string name, std::string data) {
      LzhEntry e;
      e.dir = std::move(dir);
      e.name = std::move(name);
      e.data = std::move(data);
      e.dos_time = kDosTime;
      e.unix_time = kUnixTime;
      b.Add(e);
    };
    if (level > 0) add("\x83\x8D\x83\x4F\xFF", "", "");  // ログ, a directory entry
    add("", "PLAIN.LOG", "one\r\ntwo\r\n");
    add("", so_hyo, "so\r\n");
    add("", pc98, "pc98\r\n");
    add("", "longfilename.text", "long\r\n");
    add("", "readme.txt", "lower\r\n");
    add("", ".hidden", "x");
    add("SUB\xFF", "B.TXT", "in sub\r\n");
    std::string file = t_ / ("l" + std::to_string(level) + ".lzh");
    Spit(file, b.Bytes());
    ASSERT_TRUE(Mount(file)) << error_;
    std::vector<std::string> want = {
        "LONGFI~1.TEX 6 1995-06-15 12:34:56", "PLAIN.LOG 10 1995-06-15 12:34:56",
        "README.TXT 7 1995-06-15 12:34:56",   "SUB\\",
        so_hyo + " 4 1995-06-15 12:34:56",    pc98 + " 6 1995-06-15 12:34:56",
        "SUB\\B.TXT 8 1995-06-15 12:34:56"};
    if (level > 0) want.insert(want.begin() + 5, "\x83\x8D\x83\x4F\\");
    EXPECT_EQ(Walk(*dos_, "A:\\"), want);
    EXPECT_EQ(Contents(*dos_, "A:\\PLAIN.LOG"), "one|two|");
    EXPECT_EQ(Contents(*dos_, "A:\\" + so_hyo), "so|");
    EXPECT_EQ(Contents(*dos_, "A:\\SUB\\B.TXT"), "in sub|");
    EXPECT_EQ(dos_->FreeSpace(1), 0);
    EXPECT_TRUE(Problems().empty());
    EXPECT_NE(dos_->DescribeDrives().find("drive A: archive " + file + " (LZH archive l"),
              std::string::npos)
        << dos_->DescribeDrives();
    if (Have("jlha")) {
      EXPECT_EQ(JlhaFiles(file, Walk(*dos_, "A:\\")), "");
    }
  }
}

// A user command gets a read-only host copy with the entry's bytes and time.
TEST_F(ArchiveTest, HostCopyOfAnArchiveFile) {
  LzhBuilder b(1);
  LzhEntry e;
  e.dir = "LOG\xFF";
  e.name = "\x83\x65\x83\x58\x83\x67.TXT";  // テスト.TXT
  e.data = std::string("\x82\xA0\r\n\x1A tail", 9);
  e.dos_time = kDosTime;
  b.Add(e);
  std::string file = t_ / "c.lzh";
  Spit(file, b.Bytes());
  ASSERT_TRUE(Mount(file)) << error_;
  std::string host = dos_->HostPath("A:\\LOG\\\x83\x65\x83\x58\x83\x67.TXT").value();
  EXPECT_EQ(host.rfind(t_ / "run/qiv98/run-", 0), 0u) << host;
  EXPECT_EQ(host.substr(host.size() - 18), "/LOG/テスト.TXT");
  EXPECT_EQ(Slurp(host), e.data);
  struct stat st;
  ASSERT_EQ(::stat(host.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(st.st_mtime, kUnixTime);
}

// An archive that changes while it is mounted is read again at the next look; one that no
// longer reads keeps the view it had, and says so.
TEST_F(ArchiveTest, ChangedArchiveIsReadAgain) {
  auto archive = [](std::vector<std::string> names) {
    LzhBuilder b(2);
    for (const std::string& n : names) {
      LzhEntry e;
      e.name = n;
      e.data = n + "\r\n";
      e.unix_time = kUnixTime;
      b.Add(e);
    }
    return b.Bytes();
  };
  std::string file = t_ / "live.lzh";
  Spit(file, archive({"A.TXT"}));
  t_.Touch("live.lzh", kUnixTime);
  ASSERT_TRUE(Mount(file)) << error_;
  EXPECT_EQ(Walk(*dos_, "A:\\").size(), 1u);
  Spit(file, archive({"A.TXT", "B.TXT"}));
  t_.Touch("live.lzh", kUnixTime + 60);
  EXPECT_EQ(Walk(*dos_, "A:\\").size(), 2u);
  EXPECT_EQ(Contents(*dos_, "A:\\B.TXT"), "B.TXT|");
  Spit(file, "junk");
  t_.Touch("live.lzh", kUnixTime + 120);
  EXPECT_EQ(Walk(*dos_, "A:\\").size(), 2u);
  ASSERT_EQ(Problems().size(), 1u);
  EXPECT_EQ(Problems()[0].rfind("the file changed and no longer reads (", 0), 0u) << Problems()[0];
}

// Files open at the same time (a search reads several at once) each read their own bytes.
TEST_F(ArchiveTest, FilesOpenAtOnceReadTheirOwn) {
  LzhBuilder b(2);
  std::string texts[2];
  for (int i = 0; i < 2; ++i) {
    for (int n = 0; n < 15000; ++n)
      texts[i] += std::to_string(i) + " line " + std::to_string(n) + "\r\n";
    LzhEntry e;
    e.name = std::string(1, static_cast<char>('A' + i)) + ".LOG";
    e.data = texts[i];
    b.Add(e);
  }
  Spit(t_ / "two.lzh", b.Bytes());
  ASSERT_TRUE(Mount(t_ / "two.lzh")) << error_;
  std::unique_ptr<TextFile> a = Opened(dos_->OpenText("A:\\A.LOG"));
  std::unique_ptr<TextFile> c = Opened(dos_->OpenText("A:\\B.LOG"));
  ASSERT_TRUE(a && c);
  Str255 la, lc;
  for (int n = 0; n < 15000; ++n) {
    ASSERT_EQ(a->ReadLine(la), TextFile::Read::kLine) << n;
    ASSERT_EQ(c->ReadLine(lc), TextFile::Read::kLine) << n;
    ASSERT_EQ(la.str(), "0 line " + std::to_string(n));
    ASSERT_EQ(lc.str(), "1 line " + std::to_string(n));
  }
  EXPECT_EQ(a->ReadLine(la), TextFile::Read::kEnd);
}

// Damaged archives: one that does not read ends the mount with the reason; damage after some
// entries keeps those and is named; an entry whose data is damaged reads as a read fault.
TEST_F(ArchiveTest, DamagedArchivesAndEntries) {
  LzhBuilder b(2);
  LzhEntry e;
  e.name = "A.TXT";
  e.data = "first\r\n";
  e.unix_time = kUnixTime;
  b.Add(e);
  e.name = "B.TXT";
  e.data = "second\r\n";
  b.Add(e);
  std::string good = b.Bytes();

  std::string cut = t_ / "cut.lzh";
  Spit(cut, good.substr(0, 12));
  EXPECT_FALSE(Mount(cut));
  EXPECT_EQ(error_.rfind("drive A: " + cut + ": ", 0), 0u) << error_;
  EXPECT_GT(error_.size(), ("drive A: " + cut + ": ").size());

  // An entry packed by a method that is not read is named and passed over.
  LzhBuilder old(1);
  LzhEntry o;
  o.name = "OLD.TXT";
  o.data = "packed long ago";
  o.method = "-lh1-";
  old.Add(o);
  o.name = "NEW.TXT";
  o.method = "-lh0-";
  old.Add(o);
  std::string lh1 = t_ / "lh1.lzh";
  Spit(lh1, old.Bytes());
  ASSERT_TRUE(Mount(lh1)) << error_;
  EXPECT_EQ(Walk(*dos_, "A:\\"), (std::vector<std::string>{"NEW.TXT 15 1980-01-01 00:00:00"}));
  EXPECT_EQ(Problems(),
            (std::vector<std::string>{"\\: OLD.TXT: packed with -lh1-, which is not read"}));

  // Junk where the third header should be.
  std::string junk = t_ / "junk.lzh";
  Spit(junk, good.substr(0, good.size() - 1) + std::string("\x30-lhX-garbage garbage", 22));
  ASSERT_TRUE(Mount(junk)) << error_;
  EXPECT_EQ(Walk(*dos_, "A:\\").size(), 2u);
  ASSERT_EQ(Problems().size(), 1u);
  EXPECT_NE(Problems()[0].find("damaged after its entry 2"), std::string::npos) << Problems()[0];

  // A stored body whose bytes no longer match its CRC.
  std::string bad = good;
  std::size_t at = bad.find("second");
  bad[at] = 'S';
  std::string crc = t_ / "crc.lzh";
  Spit(crc, bad);
  ASSERT_TRUE(Mount(crc)) << error_;
  EXPECT_EQ(Contents(*dos_, "A:\\A.TXT"), "first|");
  EXPECT_EQ(Contents(*dos_, "A:\\B.TXT"), "read fault");
}

// Entries whose paths meet: of one path stored twice the later stays; a directory takes the
// place of a file of its name met before it, and a file met after it is named and passed over.
TEST_F(ArchiveTest, EntriesOfOnePath) {
  LzhBuilder b(2);
  auto add = [&b](auto&&... entry) { AddEntry(b, std::forward<decltype(entry)>(entry)...); };
  add("", "X.LOG", "old\r\n");
  add("", "D", "a file first\r\n");
  add("D\xFF", "IN.LOG", "in d\r\n");
  add("", "X.LOG", "new!\r\n");
  add("", "D", "a file after\r\n");
  add("D\xFF", "IN.LOG", "in d again\r\n");
  std::string file = t_ / "paths.lzh";
  Spit(file, b.Bytes());
  ASSERT_TRUE(Mount(file)) << error_;
  EXPECT_EQ(Walk(*dos_, "A:\\"), (std::vector<std::string>{"D\\", "X.LOG 6 1995-06-15 12:34:56",
                                                           "D\\IN.LOG 12 1995-06-15 12:34:56"}));
  EXPECT_EQ(Contents(*dos_, "A:\\X.LOG"), "new!|");
  EXPECT_EQ(Contents(*dos_, "A:\\D\\IN.LOG"), "in d again|");
  ASSERT_EQ(Problems().size(), 1u);
  EXPECT_NE(Problems()[0].find("D: a file of the name of a directory"), std::string::npos)
      << Problems()[0];
}

// A tree with Shift-JIS names, as a user's host directory holds it (raw bytes) and as it was
// converted (UTF-8 names).
void MakeJapaneseTree(const HostDir& t, const std::string& root, bool utf8) {
  std::string log = utf8 ? "ログ" : "\x83\x8D\x83\x4F";
  std::string test = utf8 ? "テスト.TXT" : "\x83\x65\x83\x58\x83\x67.TXT";
  t.Dir(root + "/" + log);
  t.File(root + "/" + test, "test\r\n");
  t.File(root + "/" + log + "/NOTE.TXT", "note\r\n");
  t.File(root + "/BIG.LOG", std::string(300000, 'b'));
  t.File(root + "/longfilename.text", "long\r\n");
  for (const std::string& f :
       {test, log + "/NOTE.TXT", std::string("BIG.LOG"), std::string("longfilename.text"), log}) {
    t.Touch(root + "/" + f, kUnixTime);
  }
}

// ZIP names: without the UTF-8 flag their bytes are Shift-JIS as they stand (also bytes that
// happen to read as UTF-8); with it, they are converted. zip and 7z give the same drive, and
// its listing agrees with unzip -l.
TEST_F(ArchiveTest, ZipNamesWithAndWithoutTheUtf8Flag) {
  if (!Have("zip") || !Have("7z") || !Have("unzip")) GTEST_SKIP() << "zip, 7z and unzip needed";
  MakeJapaneseTree(t_, "raw", false);
  t_.File("raw/\xC3\xB0.LOG", "kana\r\n");  // ﾃｰ.LOG: Shift-JIS that reads as UTF-8 "ð"
  t_.Touch("raw/\xC3\xB0.LOG", kUnixTime);
  MakeJapaneseTree(t_, "utf8", true);
  Shell("cd '" + (t_ / "raw") + "' && LC_ALL=C zip -q -r ../raw.zip . 2>&1");
  Shell("cd '" + (t_ / "utf8") + "' && LC_ALL=C.UTF-8 7z a -tzip ../utf8.zip . >/dev/null 2>&1");

  const std::vector<std::string> common = {
      "BIG.LOG 300000 1995-06-15 12:34:56", "LONGFI~1.TEX 6 1995-06-15 12:34:56",
      "\x83\x65\x83\x58\x83\x67.TXT 6 1995-06-15 12:34:56", "\x83\x8D\x83\x4F\\",
      "\x83\x8D\x83\x4F\\NOTE.TXT 6 1995-06-15 12:34:56"};
  ASSERT_TRUE(Mount(t_ / "utf8.zip")) << error_;
  EXPECT_EQ(Walk(*dos_, "A:\\"), common);
  EXPECT_EQ(Contents(*dos_, "A:\\BIG.LOG"), std::string(255, 'b') + "|");
  std::string host = dos_->HostPath("A:\\BIG.LOG").value();
  EXPECT_EQ(Slurp(host), std::string(300000, 'b'));

  ASSERT_TRUE(Mount(t_ / "raw.zip")) << error_;
  std::vector<std::string> want = common;
  want.insert(want.begin() + 4, "\xC3\xB0.LOG 6 1995-06-15 12:34:56");
  std::vector<std::string> got = Walk(*dos_, "A:\\");
  EXPECT_EQ(got, want);
  EXPECT_EQ(Contents(*dos_, "A:\\\x83\x8D\x83\x4F\\NOTE.TXT"), "note|");

  // unzip -l: the same files with the same sizes and times.
  std::istringstream in(Shell("unzip -l '" + (t_ / "raw.zip") + "'"));
  std::vector<std::string> listed;
  std::string line;
  while (std::getline(in, line)) {
    unsigned long size;
    char date[11], time[6];
    int used = 0;
    if (std::sscanf(line.c_str(), " %lu %10s %5s %n", &size, date, time, &used) == 3 && used > 0 &&
        line.back() != '/' && std::strlen(date) == 10) {
      listed.push_back(std::to_string(size) + " " + date + " " + time + ":56");
    }
  }
  std::vector<std::string> ours;
  for (const std::string& l : got) {
    if (l.back() == '\\') continue;
    std::string head = l.substr(0, l.size() - 20);
    ours.push_back(head.substr(head.rfind(' ') + 1) + l.substr(l.size() - 20));
  }
  std::sort(listed.begin(), listed.end());
  std::sort(ours.begin(), ours.end());
  EXPECT_EQ(ours, listed);

  // A file zip wrote from a pipe has its size only after its data: the central directory
  // gives it, and the file still reads from its own header.
  Shell("cd '" + t_.path() +
        "' && printf 'piped\\r\\n' | zip -q -fd piped.zip - && zip -q piped.zip "
        "raw/BIG.LOG");
  ASSERT_TRUE(Mount(t_ / "piped.zip")) << error_;
  std::vector<std::string> piped = Walk(*dos_, "A:\\");
  ASSERT_EQ(piped.size(), 3u);
  EXPECT_EQ(piped[0].substr(0, 4), "- 7 ") << piped[0];
  EXPECT_EQ(Contents(*dos_, "A:\\-"), "piped|");
  EXPECT_EQ(Slurp(dos_->HostPath("A:\\RAW\\BIG.LOG").value()), std::string(300000, 'b'));
}

// A large LHA, or a ZIP read from its local headers, has its headers read in runs side by side.
// The drive is the one a single pass gives: the same entries, duplicates and problems (in the
// archive's order), the same damage, and files that read from their own headers; bytes inside
// an entry that look like a header do not start a run.
TEST_F(ArchiveTest, HeadersReadInRunsGiveTheSinglePassDrive) {
  // An LZH of `n` entries in four directories, with things of note after the middle.
  auto lzh = [](int level, int n, const std::string& middle_data) {
    LzhBuilder b(level);
    for (int i = 0; i < n; ++i) {
      LzhEntry e;
      e.dir = i % 4 == 0 ? "" : "D" + std::to_string(i % 4) + "\xff";
      e.name = "F" + std::to_string(i) + ".TXT";
      e.data = "entry " + std::to_string(i) + "\r\n" + std::string(i % 50, 'x');
      e.dos_time = kDosTime + static_cast<std::uint32_t>(i % 30);
      e.unix_time = kUnixTime + static_cast<std::uint32_t>(i * 61);
      if (i == n / 2) e.data = middle_data;
      if (i == n * 3 / 4) e.method = "-lh1-";
      if (i == n * 5 / 6) e.name = "F1.TXT";  // a later F1.TXT: it takes the place of the first
      b.Add(e);
    }
    return b.Bytes();
  };
  // Bytes that look like LZH headers, to be stored inside an entry.
  LzhBuilder inner(2);
  LzhEntry fake;
  fake.name = "FAKE.TXT";
  fake.data = "not a header of the outer archive";
  for (int i = 0; i < 60; ++i) inner.Add(fake);
  const std::string fakes = inner.Bytes();

  struct Case {
    std::string what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"level 0", lzh(0, 240, "plain\r\n")},
      {"level 1", lzh(1, 240, "plain\r\n")},
      {"level 2", lzh(2, 240, "plain\r\n")},
      {"headers inside an entry", lzh(2, 40, fakes)},
  };
  std::string whole = lzh(1, 240, "plain\r\n");
  cases.push_back({"damaged in its last part", whole.substr(0, whole.size() * 7 / 8)});
  if (Have("zip")) {
    // Every tenth name is Shift-JIS that reads as UTF-8 (C3 B0): told apart by a second pass
    // that finds each entry by its place among the headers.
    t_.Dir("z/SUB");
    for (int i = 0; i < 150; ++i) {
      t_.File("z/" + std::string(i % 2 ? "SUB/" : "") + (i % 10 ? "Z" : "\xC3\xB0") +
                  std::to_string(i) + ".TXT",
              "zip entry " + std::to_string(i) + "\r\n");
    }
    Shell("cd '" + (t_ / "z") + "' && LC_ALL=C zip -q -r ../a.zip .");
    Shell("cd '" + (t_ / "z") +
          "' && cp ../a.zip IN.ZIP && LC_ALL=C zip -q -0 -r ../inner.zip . && "
          "rm IN.ZIP");
    cases.push_back({"zip", Slurp(t_ / "a.zip")});
    cases.push_back({"zip with a zip stored inside", Slurp(t_ / "inner.zip")});
    Shell("cd '" + (t_ / "z") +
          "' && printf 'piped\\r\\n' | zip -q -fd ../piped.zip - && LC_ALL=C zip -q -r "
          "../piped.zip .");
    cases.push_back({"zip with a size after the data", Slurp(t_ / "piped.zip")});
  }
  if (Have("7z")) {
    // Names flagged UTF-8 ("ログ" in every tenth) among others, as 7z writes them.
    t_.Dir("u/SUB");
    for (int i = 0; i < 150; ++i) {
      t_.File("u/" + std::string(i % 2 ? "SUB/" : "") +
                  (i % 10 ? "U" : "\xE3\x83\xAD\xE3\x82\xB0") + std::to_string(i) + ".TXT",
              "7z entry " + std::to_string(i) + "\r\n");
    }
    Shell("cd '" + (t_ / "u") + "' && LC_ALL=C.UTF-8 7z a -tzip ../u.zip . >/dev/null 2>&1");
    cases.push_back({"zip with flagged names", Slurp(t_ / "u.zip")});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = t_ / "runs.bin";
    Spit(file, c.bytes);
    // What the drive shows: every entry, each file's contents, the problems.
    auto view = [&](unsigned threads) {
      ArchiveScan scan;
      scan.threads = threads;
      scan.bytes_per_run = 1;
      auto drive = OpenArchiveDrive(MemoryImageBytes(c.bytes), "runs.bin", scan);
      EXPECT_TRUE(drive.ok()) << drive.status().message();
      std::vector<std::string> out;
      if (!drive.ok()) return out;
      EXPECT_TRUE(Mount(file)) << error_;
      cfg_.images['A'] = std::move(*drive);
      dos_ = std::make_unique<PosixDos>(cfg_);
      out = Walk(*dos_, "A:\\");
      for (std::size_t i = 0, n = out.size(); i < n; ++i) {
        if (out[i].back() != '\\') {
          out.push_back(Contents(*dos_, "A:\\" + out[i].substr(0, out[i].find(' '))));
        }
      }
      out.insert(out.end(), Problems().begin(), Problems().end());
      out.push_back(cfg_.images['A']->description());
      return out;
    };
    const std::vector<std::string> one = view(1);
    ASSERT_GT(one.size(), 40u);
    for (unsigned threads : {3u, 8u}) EXPECT_EQ(view(threads), one) << threads << " runs";
  }
}

// Entry times are the local times localtime_r gives, also around the zone's changes of offset:
// on the hour (Berlin), on the half hour by half an hour (Lord Howe Island), and at leap
// seconds (a right/ zone).
TEST_F(ArchiveTest, EntryTimesAroundChangesOfOffset) {
  for (const char* zone : {"Europe/Berlin", "Australia/Lord_Howe", "right/Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    if (!std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone)) continue;
    ::setenv("TZ", zone, 1);
    ::tzset();
    auto offset = [](time_t t) {
      struct tm lt {};
      ::localtime_r(&t, &lt);
      return ::timegm(&lt) - t;  // the local time's fields less the time: a leap second too
    };
    // The changes of 2016 (the year ends with a leap second), found to the second.
    std::vector<time_t> changes;
    for (time_t t = 1451606400; t < 1483228800 + 86400; t += 900) {
      if (offset(t) == offset(t + 900)) continue;
      time_t lo = t, hi = t + 900;
      while (hi - lo > 1) {
        time_t mid = lo + (hi - lo) / 2;
        (offset(mid) == offset(lo) ? lo : hi) = mid;
      }
      changes.push_back(hi);
    }
    ASSERT_FALSE(changes.empty());
    LzhBuilder b(2);
    std::vector<std::uint32_t> want;
    for (time_t change : changes) {
      for (time_t t = change - 4000; t < change + 4000; t += 97) {
        for (time_t at : {t, change - 1, change, change + 1}) {
          LzhEntry e;
          e.name = "T" + std::to_string(want.size()) + ".TXT";
          e.unix_time = static_cast<std::uint32_t>(at);
          b.Add(e);
          struct tm lt {};
          ::localtime_r(&at, &lt);
          want.push_back(PackDosTime(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour,
                                     lt.tm_min, lt.tm_sec));
          if (at == t) break;
        }
      }
    }
    std::string file = t_ / "times.lzh";
    Spit(file, b.Bytes());
    ASSERT_TRUE(Mount(file)) << error_;
    const ImageDrive::Dir* root = cfg_.images['A']->FindDir({});
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->entries.size(), want.size());
    for (const FatDirEntry& e : root->entries) {
      std::size_t i = std::stoul(std::string(e.name.view()).substr(1));
      EXPECT_EQ(e.time, want.at(i)) << e.name.view();
    }
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}

// A tar's times may be any 64-bit number (base-256 fields): the ends of that range, and times
// before 1980 or after 2107, give the DOS time nearest them, or its first for a time the C
// library cannot break down.
TEST_F(ArchiveTest, EntryTimesAtTheEndsOfTime) {
  // A tar of empty files, each with its mtime field's 12 bytes as given.
  auto tar = [](const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out;
    for (const auto& [name, mtime] : entries) {
      std::string h(512, '\0');
      h.replace(0, name.size(), name);
      h.replace(100, 8, "0000644", 8);
      h.replace(108, 8, "0000000", 8);
      h.replace(116, 8, "0000000", 8);
      h.replace(124, 12, "00000000000", 12);
      std::string field12 = mtime;
      field12.resize(12, '\0');
      h.replace(136, 12, field12);
      h[156] = '0';
      h.replace(257, 8,
                "ustar\0"
                "00",
                8);
      h.replace(148, 8, "        ");
      unsigned sum = 0;
      for (unsigned char c : h) sum += c;
      char field[8];
      std::snprintf(field, sizeof field, "%06o", sum);
      h.replace(148, 7, field, 7);
      out += h;
    }
    return out + std::string(1024, '\0');
  };
  auto base256 = [](unsigned char first, unsigned char rest, unsigned char last) {
    std::string f(12, static_cast<char>(rest));
    f[0] = static_cast<char>(first);
    f[11] = static_cast<char>(last);
    return f;
  };
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"MIN.TXT", base256(0xFF, 0x00, 0x00)},   // below the 64-bit range: its least
      {"MIN1.TXT", base256(0xFF, 0xFF, 0x01)},  // -255
      {"MAX.TXT", base256(0x80, 0x7F, 0xFF)},   // above it: its greatest
      {"EPOCH.TXT", "00000000000"},             // 1970
      {"Y2100.TXT", "36441453400"},             // 2100-01-01 00:00:00
      {"Y2242.TXT", "100000000000"},            // 2242: past the last DOS time
  };
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  auto drive = OpenArchiveDrive(MemoryImageBytes(tar(entries)), "t.tar", {});
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  ASSERT_TRUE(drive.ok()) << drive.status().message();
  const ImageDrive::Dir* root = (*drive)->FindDir({});
  ASSERT_NE(root, nullptr);
  std::map<std::string, std::uint32_t> times;
  for (const FatDirEntry& e : root->entries) times[std::string(e.name.view())] = e.time;
  const std::uint32_t first = PackDosTime(1980, 1, 1, 0, 0, 0);
  EXPECT_EQ(times, (std::map<std::string, std::uint32_t>{
                       {"MIN.TXT", first},
                       {"MIN1.TXT", first},
                       {"MAX.TXT", first},
                       {"EPOCH.TXT", first},
                       {"Y2100.TXT", PackDosTime(2100, 1, 1, 9, 0, 0)},
                       {"Y2242.TXT", PackDosTime(2107, 12, 31, 23, 59, 58)},
                   }));
}

// The bytes of a kept listing (without its sum) with the sum that ends them: eight bytes at a
// time, little-endian, then the rest one by one.
std::string Summed(std::string bytes) {
  std::uint64_t h = 14695981039346656037ull;
  std::size_t i = 0;
  auto step = [&h](std::uint64_t w) { h = std::rotl(h ^ w, 29) * 0x9E3779B97F4A7C15ull; };
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w = 0;
    for (int k = 7; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes[i + k]);
    step(w);
  }
  for (; i < bytes.size(); ++i) step(static_cast<unsigned char>(bytes[i]));
  h ^= h >> 32;
  for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>(h >> (8 * k)));
  return bytes;
}

// The listing of a large archive is kept in the user's cache directory and taken at the next
// mount while the archive (and the local zone) are as they were; a listing whose bytes do not
// check out, or of an archive changed since, is made again.
TEST_F(ArchiveTest, ListingKeptBetweenRuns) {
  auto archive = [](bool renamed) {
    LzhBuilder b(2);
    LzhEntry e;
    e.name = "BIG.LOG";
    e.data = std::string(300 * 1024, 'b');
    e.unix_time = kUnixTime;
    b.Add(e);
    for (int i = 0; i < 20; ++i) {
      e.name = (renamed && i == 19 ? "N" : "F") + std::to_string(i) + ".TXT";
      e.data = "file " + std::to_string(i) + "\r\n";
      b.Add(e);
    }
    return b.Bytes();
  };
  const std::string file = t_ / "kept.lzh";
  const std::string cache = "XDG_CACHE_HOME=" + (t_ / "cache");
  Spit(file, archive(false));
  ASSERT_TRUE(Mount(file, cache)) << error_;
  const std::vector<std::string> want = Walk(*dos_, "A:\\");
  ASSERT_EQ(want.size(), 21u);
  std::vector<std::filesystem::path> kept;
  for (const auto& f : std::filesystem::directory_iterator(t_ / "cache/qiv98/archives"))
    kept.push_back(f.path());
  ASSERT_EQ(kept.size(), 1u);
  const std::string listing = Slurp(kept[0]);
  ASSERT_NE(listing.find("F7.TXT"), std::string::npos);

  // Bytes that check out are taken as they stand (a name changed in them, and the sum that
  // ends them made again)...
  std::string changed = listing.substr(0, listing.size() - 8);
  for (std::size_t at; (at = changed.find("F7.TXT")) != std::string::npos;) {
    changed.replace(at, 6, "G7.TXT");
  }
  Spit(kept[0], Summed(changed));
  ASSERT_TRUE(Mount(file, cache)) << error_;
  EXPECT_EQ(Contents(*dos_, "A:\\G7.TXT"), "file 7|");
  // ...but not while others may write them.
  ASSERT_EQ(::chmod(kept[0].c_str(), 0666), 0);
  ASSERT_TRUE(Mount(file, cache)) << error_;
  EXPECT_EQ(Contents(*dos_, "A:\\F7.TXT"), "file 7|");
  // ...and bytes that do not are passed over, and the listing made again.
  changed[changed.size() / 2] ^= 1;
  Spit(kept[0], changed);
  ASSERT_TRUE(Mount(file, cache)) << error_;
  EXPECT_EQ(Walk(*dos_, "A:\\"), want);
  EXPECT_EQ(Slurp(kept[0]), listing);

  // The archive written again, of its old size and time: read again.
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  Spit(file, archive(true));
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  ASSERT_TRUE(Mount(file, cache)) << error_;
  EXPECT_EQ(Contents(*dos_, "A:\\N19.TXT"), "file 19|");

  // Another local zone: the times are that zone's.
  ASSERT_TRUE(Mount(file, cache)) << error_;
  const std::string utc = Walk(*dos_, "A:\\")[0];
  ::setenv("TZ", "JST-9", 1);
  ::tzset();
  ASSERT_TRUE(Mount(file, cache)) << error_;
  const std::string jst = Walk(*dos_, "A:\\")[0];
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(utc, "BIG.LOG 307200 1995-06-15 12:34:56");
  EXPECT_EQ(jst, "BIG.LOG 307200 1995-06-15 21:34:56");
}

// A drive mounted from its kept listing is the drive its header pass gave: the tree (also
// directories only implied by paths, and nested ones), the DOS names (aliases, hidden names,
// the later of two entries of one path), each entry's size and time, what can be read, the
// problems and the description. Taken from the listing, the headers are not read again.
TEST_F(ArchiveTest, DriveFromAKeptListingIsTheDriveOfItsPass) {
  LzhBuilder b(2);
  auto add = [&b](auto&&... entry) { AddEntry(b, std::forward<decltype(entry)>(entry)...); };
  add("", "BIG.LOG", std::string(300 * 1024, 'b'), 0);
  add("LOG\xff", "", "", 60);  // a directory entry, with its own time
  for (int i = 0; i < 30; ++i) {
    const std::string host = "LOG\xffHOST" + std::to_string(i % 3) + "\xff";  // implied
    add(host, "D" + std::to_string(i) + ".LOG", "log " + std::to_string(i) + "\r\n", 120 + i);
  }
  add("LOG\xffHOST0\xffOLD\xff", "A long name.text", "long\r\n", 7);
  add("LOG\xffHOST0\xffOLD\xff", "A long name2.text", "long 2\r\n", 8);
  add("LOG\xffHOST0\xffOLD\xff", ".hidden", "hidden\r\n", 9);
  add("", "\x83\x8D\x83\x4F.TXT", "sjis\r\n", 10);
  add("", "LOG", "a file of the name of a directory\r\n", 11);
  add("LOG\xffHOST1\xff", "D1.LOG", "log 1, later\r\n", 12);
  add("", "OLD.LOG", "packed\r\n", 13, "-lh1-");
  const std::string bytes = b.Bytes();
  ASSERT_GE(bytes.size(), 256u * 1024);
  std::string blank = bytes;  // the headers gone: only a kept listing shows the tree
  std::fill(blank.begin() + 64, blank.end(), '\0');

  ArchiveScan scan;
  scan.listing_file = t_ / "cache/kept.list";
  scan.listing_key = "the archive as it is";
  const std::string file = t_ / "kept.lzh";
  Spit(file, bytes);
  // Every entry, the contents of each file when asked for, the problems and the description.
  auto view = [&](const std::string& archive, bool contents) {
    auto drive = OpenArchiveDrive(MemoryImageBytes(archive), "kept.lzh", scan);
    std::vector<std::string> out;
    EXPECT_TRUE(drive.ok()) << drive.status().message();
    if (!drive.ok()) return out;
    EXPECT_TRUE(Mount(file)) << error_;
    cfg_.images['A'] = std::move(*drive);
    dos_ = std::make_unique<PosixDos>(cfg_);
    out = Walk(*dos_, "A:\\");
    for (std::size_t i = 0, n = out.size(); i < n && contents; ++i) {
      if (out[i].back() != '\\') {
        out.push_back(Contents(*dos_, "A:\\" + out[i].substr(0, out[i].find(' '))));
      }
    }
    out.insert(out.end(), Problems().begin(), Problems().end());
    out.push_back(cfg_.images['A']->description());
    // The directories' own times too.
    for (std::vector<std::string_view> dir :
         {std::vector<std::string_view>{}, {"LOG"}, {"LOG", "HOST0"}}) {
      for (const FatDirEntry& e : cfg_.images['A']->FindDir(dir)->entries) {
        if (e.dir()) out.push_back(std::string(e.name.view()) + " " + std::to_string(e.time));
      }
    }
    return out;
  };
  const std::vector<std::string> pass = view(bytes, true);
  ASSERT_TRUE(std::filesystem::exists(scan.listing_file));
  EXPECT_EQ(view(bytes, true), pass);
  const std::vector<std::string> names = view(blank, false);
  std::vector<std::string> want;
  for (const std::string& line : pass) {
    if (line.find("|") == std::string::npos) want.push_back(line);
  }
  EXPECT_EQ(names, want);
  EXPECT_NE(
      std::find(want.begin(), want.end(), "LOG\\HOST0\\OLD\\ALONGN~1.TEX 6 1995-06-15 12:35:02"),
      want.end());
  EXPECT_EQ(pass.size(), want.size() + 34u);  // and 34 files read
}

// A kept listing that checks out but whose contents are not what a pass writes (each byte in
// turn changed, the sum made again) gives a drive or is passed over, never a read out of
// bounds or a tree with a loop: every drive it gives walks to its end.
TEST_F(ArchiveTest, DamagedKeptListingNeverMisleadsTheDrive) {
  LzhBuilder b(2);
  auto add = [&b](auto&&... entry) { AddEntry(b, std::forward<decltype(entry)>(entry)...); };
  add("", "BIG.LOG", std::string(300 * 1024, 'b'));
  add("A\xff", "ONE.TXT", "one\r\n");
  add("A\xff"
      "B\xff",
      "TWO.TXT", "two\r\n");
  add("C\xff", "THREE.TXT", "three\r\n");
  const std::string bytes = b.Bytes();
  ArchiveScan scan;
  scan.listing_file = t_ / "cache/kept.list";
  scan.listing_key = "k";
  const std::string file = t_ / "damaged.lzh";
  Spit(file, bytes);
  ASSERT_TRUE(Mount(file)) << error_;
  auto walk = [&] {
    auto drive = OpenArchiveDrive(MemoryImageBytes(bytes), "damaged.lzh", scan);
    if (!drive.ok()) return std::vector<std::string>{drive.status().message()};
    cfg_.images['A'] = std::move(*drive);
    dos_ = std::make_unique<PosixDos>(cfg_);
    return Walk(*dos_, "A:\\");
  };
  const std::vector<std::string> want = walk();
  ASSERT_EQ(want.size(), 7u);
  const std::string listing = Slurp(scan.listing_file);
  const std::string body = listing.substr(0, listing.size() - 8);
  std::size_t differed = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    for (int delta : {0x80, 0xFE}) {  // the high bit; a number 2 less (a directory before)
      std::string changed = body;
      changed[i] = static_cast<char>(changed[i] + delta);
      Spit(scan.listing_file, Summed(changed));
      if (walk() != want) ++differed;
    }
  }
  EXPECT_GT(differed, 0u);  // what a listing that checks out says is taken
}

// A listing read while the archive's bytes could not all be read (a failing disk, a network
// file system that timed out) is not kept: the next mount reads the headers again rather than
// showing the archive as damaged for as long as the file is unchanged.
TEST_F(ArchiveTest, ListingOfAFailedReadIsNotKept) {
  // The bytes of an archive whose reads past `fail_from` fail while `failing` is set.
  class FlakyBytes : public ImageBytes {
   public:
    FlakyBytes(std::string bytes, std::uint64_t fail_from, const bool& failing)
        : bytes_(std::move(bytes)), fail_from_(fail_from), failing_(failing) {}
    std::uint64_t Size() const override { return bytes_.size(); }
    bool Read(std::uint64_t offset, void* buf, std::size_t n) override {
      if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
      if (failing_ && offset + n > fail_from_) return false;
      std::memcpy(buf, bytes_.data() + offset, n);
      return true;
    }

   private:
    std::string bytes_;
    std::uint64_t fail_from_;
    const bool& failing_;
  };
  // One large file, then small ones: a pass that cannot read to the end leaves some out.
  LzhBuilder b(2);
  LzhEntry e;
  e.name = "BIG.LOG";
  e.data = std::string(300 * 1024, 'b');
  b.Add(e);
  for (int i = 0; i < 20; ++i) {
    e.name = "F" + std::to_string(i) + ".TXT";
    e.data = "file " + std::to_string(i) + "\r\n";
    b.Add(e);
  }
  const std::string bytes = b.Bytes();
  ArchiveScan scan;
  scan.threads = 1;
  scan.listing_file = t_ / "cache/kept.list";
  scan.listing_key = "the archive as it is";
  bool failing = true;
  // The files of the root, and the problems; no files and the reason when it does not mount.
  auto open = [&] {
    auto drive = OpenArchiveDrive(std::make_shared<FlakyBytes>(bytes, bytes.size() - 200, failing),
                                  "flaky.lzh", scan);
    if (!drive.ok()) return std::make_pair(std::size_t{0}, std::vector{drive.status().message()});
    return std::make_pair((*drive)->FindDir({})->entries.size(), (*drive)->problems());
  };
  // While the end cannot be read, the mount says so (rather than showing fewer files)...
  const auto [failed_files, failed_problems] = open();
  EXPECT_LT(failed_files, 21u);
  ASSERT_EQ(failed_problems.size(), 1u);
  EXPECT_NE(failed_problems[0].find("read fault"), std::string::npos) << failed_problems[0];
  // ...and once it can, every file is there.
  failing = false;
  const auto [files, problems] = open();
  EXPECT_EQ(files, 21u);
  EXPECT_EQ(problems, std::vector<std::string>{});
  // A whole pass is kept, and taken while the bytes fail again.
  failing = true;
  EXPECT_EQ(open().first, 21u);
}

// An LZH packed by jlha (-lh5-) reads back, and its listing agrees with lhasa l.
TEST_F(ArchiveTest, PackedLzhAgreesWithLhasa) {
  if (!Have("jlha") || !Have("lhasa")) GTEST_SKIP() << "jlha-utils and lhasa needed";
  t_.Dir("tree/SUB");
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
  t_.File("tree/TEXT.LOG", text);
  t_.File("tree/SUB/SMALL.TXT", "small\r\n");
  Shell("cd '" + (t_ / "tree") + "' && jlha aq ../p.lzh TEXT.LOG SUB/SMALL.TXT 2>&1");
  std::string lhasa = Shell("lhasa l '" + (t_ / "p.lzh") + "'");
  ASSERT_NE(lhasa.find("text.log"), std::string::npos) << lhasa;
  ASSERT_TRUE(Mount(t_ / "p.lzh")) << error_;
  std::vector<std::string> got = Walk(*dos_, "A:\\");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].substr(0, 4), "SUB\\");
  // lhasa l: size, then the name in lower case, on each file's line.
  for (const auto& [name, size] : {std::pair{std::string("text.log"), text.size()},
                                   std::pair{std::string("sub/small.txt"), std::size_t{7}}}) {
    std::size_t at = lhasa.find(" " + name);
    ASSERT_NE(at, std::string::npos) << name;
    std::string row = lhasa.substr(lhasa.rfind('\n', at) + 1, at - lhasa.rfind('\n', at));
    EXPECT_NE(row.find(" " + std::to_string(size) + " "), std::string::npos) << row;
  }
  EXPECT_NE(got[1].find("TEXT.LOG " + std::to_string(text.size())), std::string::npos);
  std::string host = dos_->HostPath("A:\\TEXT.LOG").value();
  EXPECT_EQ(Slurp(host), text);
}

// ISO 9660 (level 1 names, Joliet, Rock Ridge) and tar, plain and compressed: the same tree
// gives the same drive; the level-1 listing agrees with isoinfo -l.
TEST_F(ArchiveTest, IsoAndTarForms) {
  if (!Have("genisoimage") || !Have("isoinfo") || !Have("tar")) GTEST_SKIP() << "tools needed";
  MakeJapaneseTree(t_, "tree", true);
  const std::string tree = t_ / "tree";
  Shell("genisoimage -quiet -J -o '" + (t_ / "j.iso") + "' '" + tree + "' 2>&1");
  Shell("genisoimage -quiet -R -input-charset utf-8 -o '" + (t_ / "r.iso") + "' '" + tree +
        "' 2>&1");
  Shell("tar -C '" + tree + "' -cf '" + (t_ / "t.tar") + "' . && tar -C '" + tree + "' -czf '" +
        (t_ / "t.tgz") + "' .");
  const std::vector<std::string> want = {
      "BIG.LOG 300000 1995-06-15 12:34:56", "LONGFI~1.TEX 6 1995-06-15 12:34:56",
      "\x83\x65\x83\x58\x83\x67.TXT 6 1995-06-15 12:34:56", "\x83\x8D\x83\x4F\\",
      "\x83\x8D\x83\x4F\\NOTE.TXT 6 1995-06-15 12:34:56"};
  for (const char* f : {"j.iso", "r.iso", "t.tar", "t.tgz"}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(Mount(t_ / f)) << error_;
    EXPECT_EQ(Walk(*dos_, "A:\\"), want);
    EXPECT_EQ(Contents(*dos_, "A:\\\x83\x8D\x83\x4F\\NOTE.TXT"), "note|");
  }
  // Level 1 alone: the names the CD holds, as isoinfo -l prints them.
  t_.Dir("plain/LOGS");
  t_.File("plain/README.TXT", "r\r\n");
  t_.File("plain/LOGS/MES01.LOG", "m\r\n");
  Shell("genisoimage -quiet -o '" + (t_ / "p.iso") + "' '" + (t_ / "plain") + "' 2>&1");
  ASSERT_TRUE(Mount(t_ / "p.iso")) << error_;
  std::vector<std::string> ours;
  for (const std::string& l : Walk(*dos_, "A:\\")) ours.push_back(l.substr(0, l.find(' ')));
  std::string listing = Shell("isoinfo -l -i '" + (t_ / "p.iso") + "'");
  for (const char* name : {"README.TXT;1", "LOGS", "MES01.LOG;1"}) {
    EXPECT_NE(listing.find(name), std::string::npos) << listing;
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"LOGS\\", "README.TXT", "LOGS\\MES01.LOG"}));
}

// A disk image inside a ZIP, stored or deflated, mounts with one path, and so does an LZH on a
// disk image; a missing one or a partition it lacks is named.
TEST_F(ArchiveTest, DiskImageInsideAZip) {
  if (!Have("zip") || !Have("mformat")) GTEST_SKIP() << "zip and mtools needed";
  t_.Dir("tree/LOG");
  t_.File("tree/LOG/MES01.LOG", "inside\r\n");
  std::string cmd = "python3 '" + SourceDir() + "/tests/platform/make_image.py' '" +
                    (t_ / "LOGS.HDI") + "' --disk hdd --container hdi --tree '" + (t_ / "tree") +
                    "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Shell("cd '" + t_.path() + "' && zip -q -0 stored.zip LOGS.HDI && zip -q packed.zip LOGS.HDI");
  // A floppy image of the tree stored in LZH archives of every header level.
  cmd = "python3 '" + SourceDir() + "/tests/platform/make_image.py' '" + (t_ / "LOGS.FDI") +
        "' --disk 2hd --container fdi --tree '" + (t_ / "tree") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (int level : {0, 1, 2}) {
    LzhBuilder lzh(level);
    LzhEntry image;
    image.dir = level == 0 ? "" : "DISKS\xFF";
    image.name = "LOGS.FDI";
    image.data = Slurp(t_ / "LOGS.FDI");
    image.dos_time = kDosTime;
    lzh.Add(image);
    Spit(t_ / ("l" + std::to_string(level) + ".lzh"), lzh.Bytes());
  }
  const std::pair<const char*, const char*> cases[] = {
      {"stored.zip//LOGS.HDI", "read in place"},
      {"packed.zip//LOGS.HDI", "unpacked into memory"},
      {"l0.lzh//LOGS.FDI", "read in place"},
      {"l1.lzh//DISKS/LOGS.FDI", "read in place"},
      {"l2.lzh//disks/logs.fdi", "read in place"}};
  for (const auto& [m, how] : cases) {
    SCOPED_TRACE(m);
    ASSERT_TRUE(Mount(t_ / m)) << error_;
    EXPECT_EQ(Contents(*dos_, "A:\\LOG\\MES01.LOG"), "inside|");
    std::string d = dos_->DescribeDrives();
    EXPECT_NE(
        d.find(std::string(m).find(".zip") != std::string::npos ? ", partition 1 " : "FDI image "),
        std::string::npos)
        << d;
    EXPECT_NE(d.find(std::string(how) + ")"), std::string::npos) << d;
  }
  EXPECT_FALSE(Mount(t_ / "packed.zip//NONE.HDI"));
  EXPECT_EQ(error_, "drive A: " + (t_ / "packed.zip//NONE.HDI") + ": it holds no file NONE.HDI");
  EXPECT_FALSE(Mount(t_ / "packed.zip//LOGS.HDI#2"));
  EXPECT_EQ(error_,
            "drive A: " + (t_ / "packed.zip//LOGS.HDI#2") +
                ": LOGS.HDI: it has 1 FAT partition, not 2: #1 (table entry 1 \"MS-DOS 6.20\")");

  // And the other way round: an LZH on a disk image, by its DOS path in the image (the image's
  // partition after "#").
  LzhBuilder b(0);
  LzhEntry e;
  e.name = "OLD.TXT";
  e.data = "from the lzh\r\n";
  e.dos_time = kDosTime;
  b.Add(e);
  t_.Dir("outer/ARC");
  Spit(t_ / "outer/ARC/OLD.LZH", b.Bytes());
  cmd = "python3 '" + SourceDir() + "/tests/platform/make_image.py' '" + (t_ / "OUTER.HDI") +
        "' --disk hdd --container hdi --tree '" + (t_ / "outer") + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* m : {"OUTER.HDI//ARC/OLD.LZH", "OUTER.HDI#1//arc/old.lzh"}) {
    SCOPED_TRACE(m);
    ASSERT_TRUE(Mount(t_ / m)) << error_;
    EXPECT_EQ(Walk(*dos_, "A:\\"), (std::vector<std::string>{"OLD.TXT 14 1995-06-15 12:34:56"}));
    EXPECT_EQ(Contents(*dos_, "A:\\OLD.TXT"), "from the lzh|");
  }
  EXPECT_FALSE(Mount(t_ / "OUTER.HDI//ARC/NONE.LZH"));
  EXPECT_EQ(error_,
            "drive A: " + (t_ / "OUTER.HDI//ARC/NONE.LZH") + ": it holds no file ARC/NONE.LZH");
}

}  // namespace
}  // namespace qiv
