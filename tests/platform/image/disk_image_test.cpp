// Disk images made with mtools by make_image.py (beside this file): what the image drive lists
// equals what mdir prints of the same volume, in every container; damaged images give their
// messages.
#include "doubles/opened.h"
#include "platform/image/image_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "doubles/fat12.h"
#include "doubles/host_files.h"
#include "doubles/image_drive_probe.h"
#include "platform/dos_names.h"
#include "platform/host_dir.h"
#include "platform/posix/posix_dos.h"

namespace qiv {
namespace {

using qiv::testing::HostDir;
using qiv::testing::Opened;
using qiv::testing::Shell;
using qiv::testing::Slurp;
using qiv::testing::SourceDir;
using qiv::testing::Spit;

// The drive of an image file, or null with the reason in *error.
std::unique_ptr<ImageDrive> OpenImage(const std::string& file, int partition, std::string* error) {
  StatusOr<std::unique_ptr<ImageDrive>> d = ImageDrive::Open(file, partition);
  if (!d.ok()) {
    *error = d.status().message();
    return nullptr;
  }
  return std::move(*d);
}

bool HaveMtools() {
  return std::system("command -v mformat >/dev/null 2>&1 && command -v mdir >/dev/null 2>&1") == 0;
}

// The archive every image holds: a log tree with nested directories, files of a few clusters,
// an empty one, and a hidden one.
void MakeTree(const HostDir& t, const std::string& root) {
  t.Dir(root + "/LOG/HOSTA/SUB");
  t.Dir(root + "/LOG/HOSTB");
  t.File(root + "/README.TXT", "read me\r\n");
  t.File(root + "/LOG/HOSTA/MES01.LOG", std::string(5000, 'm'));
  t.File(root + "/LOG/HOSTA/TITLE.IDX", "1 first\r\n2 second\r\n");
  t.File(root + "/LOG/HOSTA/SUB/EMPTY.DAT");
  t.File(root + "/LOG/HOSTB/BIG.LOG", std::string(70000, 'b'));
  t.File(root + "/LOG/HOSTB/SECRET.TXT", "hidden");
  // Bytes that differ from sector to sector, so that a sector read from the wrong place shows.
  std::string mixed(40000, '\0');
  std::uint32_t seed = 98;
  for (char& c : mixed) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
  t.File(root + "/LOG/HOSTB/MIXED.BIN", mixed);
  long when = 788918400;  // 1995-01-01 00:00 UTC
  for (const char* f :
       {"/README.TXT", "/LOG/HOSTA/MES01.LOG", "/LOG/HOSTA/TITLE.IDX", "/LOG/HOSTA/SUB/EMPTY.DAT",
        "/LOG/HOSTB/BIG.LOG", "/LOG/HOSTB/SECRET.TXT", "/LOG/HOSTB/MIXED.BIN"}) {
    when += 86400 * 40 + 3723;
    t.Touch(root + f, when);
  }
}

bool MakeImage(const std::string& out, const std::string& args) {
  std::string cmd = "python3 '" + SourceDir() + "/tests/platform/make_image.py' '" + out + "' " +
                    args + " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// One line of a listing, in mdir's terms.
struct Line {
  std::string name, ext;
  bool dir = false;
  std::uint32_t size = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  bool operator==(const Line&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Line& l) {
  return o << l.name << "." << l.ext << (l.dir ? " <DIR> " : " ") << l.size << " " << l.y << "-"
           << l.mo << "-" << l.d << " " << l.h << ":" << l.mi;
}

// What mdir prints of a directory of a volume file ("." and ".." left out).
std::vector<Line> Mdir(const std::string& volume, const std::string& dir) {
  std::string out =
      Shell("MTOOLS_SKIP_CHECK=1 mdir -i '" + volume + "' '::" + dir + "' 2>/dev/null");
  std::vector<Line> lines;
  std::istringstream in(out);
  std::string s;
  while (std::getline(in, s)) {
    if (s.size() < 13 || s[8] != ' ' || s.rfind(" Volume", 0) == 0 ||
        s.rfind("Directory", 0) == 0 || s[0] == ' ' || s[0] == '.') {
      continue;
    }
    Line l;
    l.name = s.substr(0, 8);
    l.ext = s.substr(9, 3);
    while (!l.name.empty() && l.name.back() == ' ') l.name.pop_back();
    while (!l.ext.empty() && l.ext.back() == ' ') l.ext.pop_back();
    std::istringstream rest(s.substr(12));
    std::string size, date, time;
    rest >> size >> date >> time;
    l.dir = size == "<DIR>";
    if (!l.dir) l.size = static_cast<std::uint32_t>(std::stoul(size));
    std::sscanf(date.c_str(), "%d-%d-%d", &l.y, &l.mo, &l.d);
    std::sscanf(time.c_str(), "%d:%d", &l.h, &l.mi);
    lines.push_back(l);
  }
  return lines;
}

// What the image drive finds in a directory ("." and ".." left out), as mdir would print it.
std::vector<Line> Listed(ImageDrive& drive, const std::vector<std::string_view>& dir) {
  std::vector<Line> lines;
  FindEntry e;
  std::unique_ptr<DirSearch> s = drive.Find(dir, "*.*", kAttrDirectory, e);
  if (!s) return lines;
  do {
    if (e.name.view() == "." || e.name.view() == "..") continue;
    Line l;
    std::string_view n = e.name.view();
    std::size_t dot = n.find('.');
    l.name = std::string(n.substr(0, dot));
    l.ext = dot == std::string_view::npos ? "" : std::string(n.substr(dot + 1));
    l.dir = (e.attr & kAttrDirectory) != 0;
    l.size = static_cast<std::uint32_t>(e.size);
    l.y = 1980 + static_cast<int>(e.time >> 25);
    l.mo = static_cast<int>((e.time >> 21) & 15);
    l.d = static_cast<int>((e.time >> 16) & 31);
    l.h = static_cast<int>((e.time >> 11) & 31);
    l.mi = static_cast<int>((e.time >> 5) & 63);
    lines.push_back(l);
  } while (s->Next(e));
  return lines;
}

// Every file of a host tree (8.3 names) comes out of the drive byte for byte, as a command's
// host copy gets it.
void ExpectFilesExtract(ImageDrive& drive, const std::string& tree, std::size_t at_least = 7) {
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tree)) {
    if (!e.is_regular_file()) continue;
    std::vector<std::string> comps;
    for (const auto& c : std::filesystem::relative(e.path(), tree)) comps.push_back(c.string());
    std::vector<std::string_view> dir(comps.begin(), comps.end() - 1);
    SCOPED_TRACE(e.path().string());
    const ImageDrive::Dir* d = drive.FindDir(dir);
    ASSERT_NE(d, nullptr);
    const FatDirEntry* f = d->Find(comps.back());
    ASSERT_NE(f, nullptr);
    std::string bytes;
    ASSERT_TRUE(drive.ReadWhole(*f, bytes));
    EXPECT_TRUE(bytes == Slurp(e.path())) << "the bytes differ";
    ++files;
  }
  EXPECT_GE(files, at_least);
}

std::vector<Line> Sorted(std::vector<Line> v) {
  std::sort(v.begin(), v.end(), [](const Line& a, const Line& b) {
    return std::tie(a.name, a.ext) < std::tie(b.name, b.ext);
  });
  return v;
}

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveMtools()) GTEST_SKIP() << "mtools is not installed (scripts/deps installs it)";
    MakeTree(t_, "tree");
  }
  // Makes an image of the tree, its volumes kept beside it for mdir.
  std::string Make(const std::string& name, const std::string& args) {
    std::string out = t_ / name;
    EXPECT_TRUE(MakeImage(out, args + " --keep-volumes --tree '" + (t_ / "tree") + "'"));
    return out;
  }
  HostDir t_;
};

struct Kind {
  const char* file;
  const char* args;
  const char* described;
};

// Every container kind and the PC-98 disk formats, 1024-byte sectors among them; the listing
// of every directory equals mdir's.
TEST_F(ImageTest, ListingsEqualMdirInEveryContainer) {
  const Kind kinds[] = {
      {"a.hdi", "--disk hdd --container hdi", "HDI image a.hdi, partition 1"},
      {"b.nhd", "--disk hdd --container nhd --sector-size 1024 --spt 8",
       "NHD image b.nhd, partition 1"},
      {"c.hdm", "--disk 2hd --container raw", "raw image c.hdm, FAT12, 1024-byte sectors"},
      {"d.fdi", "--disk 2hd --container fdi", "FDI image d.fdi, FAT12, 1024-byte sectors"},
      {"e.d88", "--disk 2hd --container d88", "D88 image e.d88, FAT12, 1024-byte sectors"},
      {"f.d88", "--disk 1440 --container d88", "D88 image f.d88, FAT12, 512-byte sectors"},
      {"g.fdi", "--disk 2dd --container fdi", "FDI image g.fdi, FAT12, 512-byte sectors"},
      {"h.img", "--disk hdd --container raw", "raw image h.img, partition 1"},
      // NEC's DOS: volumes of 1024-byte sectors on a disk of 512-byte sectors.
      {"i.hdi", "--disk hdd --container hdi --logical-sector 1024", "HDI image i.hdi, partition 1"},
      {"j.d88", "--disk 2dd --container d88", "D88 image j.d88, FAT12, 512-byte sectors"},
      {"k.nfd", "--disk 2hd --container nfd0", "NFD image k.nfd, FAT12, 1024-byte sectors"},
      {"l.nfd", "--disk 1440 --container nfd1", "NFD image l.nfd, FAT12, 512-byte sectors"},
      {"m.dcp", "--disk 2hd --container dcp", "DCP image m.dcp, FAT12, 1024-byte sectors"},
      {"n.dcu", "--disk 2dd --container dcp", "DCP image n.dcu, FAT12, 512-byte sectors"},
      {"o.dip", "--disk 2hd --container dip", "DIP image o.dip, FAT12, 1024-byte sectors"},
      {"p.fim", "--disk 2hd --container fim", "FIM image p.fim, FAT12, 1024-byte sectors"},
      // Virtual98 and T98 disks of 256-byte sectors, cut after their last sector in use as
      // NP2kai creates them; NEC's DOS puts 1024-byte sectors on them.
      {"q.hdd",
       "--container vhd98 --sector-size 256 --logical-sector 1024 --heads 8 --spt 32 --trim",
       "Virtual98 image q.hdd, partition 1"},
      {"r.thd", "--container thd --sector-size 256 --logical-sector 1024 --heads 8 --spt 33 --trim",
       "THD image r.thd, partition 1"},
      {"s.slh", "--container slh", "SLH image s.slh, partition 1"},
      // Raw dumps in the geometries emulators create them with: RaSCSI's .hdn (8 heads, 25
      // sectors), NP2kai past 32 GB (16, 255), DOSBox-X (16, 63).
      {"t.hdn", "--container raw --heads 8 --spt 25", "raw image t.hdn, partition 1"},
      {"u.img", "--container raw --heads 16 --spt 255", "raw image u.img, partition 1"},
      {"v.img", "--container raw --heads 16 --spt 63 --cylinders 4",
       "raw image v.img, partition 1"},
      // Windows 9x for PC-98: FAT32 first, also on disks of 2048-byte sectors.
      {"w.hdi", "--fat32-first --partitions 2",
       "HDI image w.hdi, partition 1 \"MS-DOS 6.20\", FAT32"},
      {"x.nhd",
       "--container nhd --fat32-first --sector-size 2048 --heads 16 --spt 16 --fat32-cylinders 280",
       "NHD image x.nhd, partition 1 \"MS-DOS 6.20\", FAT32, 2048-byte sectors"},
  };
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.file);
    std::string image = Make(k.file, k.args);
    std::string error;
    std::unique_ptr<ImageDrive> drive = OpenImage(image, 0, &error);
    ASSERT_NE(drive, nullptr) << error;
    EXPECT_EQ(drive->description().rfind(k.described, 0), 0u) << drive->description();
    std::string vol = image + ".vol1";
    for (const auto& [dos, mtools] :
         std::vector<std::pair<std::vector<std::string_view>, std::string>>{
             {{}, "/"},
             {{"LOG"}, "/LOG"},
             {{"LOG", "HOSTA"}, "/LOG/HOSTA"},
             {{"LOG", "HOSTB"}, "/LOG/HOSTB"},
             {{"LOG", "HOSTA", "SUB"}, "/LOG/HOSTA/SUB"}}) {
      SCOPED_TRACE(mtools);
      std::vector<Line> expect = Sorted(Mdir(vol, mtools));
      EXPECT_FALSE(expect.empty());
      EXPECT_EQ(Listed(*drive, dos), expect);
    }
    ExpectFilesExtract(*drive, t_ / "tree");
  }
}

// Disks as the emulators and partitioning tools write them, each of which failed to open
// before: every file comes out byte for byte and the listing equals mdir's.
TEST_F(ImageTest, DisksAsToolsWriteThemOpen) {
  struct Case {
    const char* file;
    const char* args;
    int partition;
    const char* described;
  };
  const Case cases[] = {
      // DOSBox-X: the end cylinder is the next partition's start, the last one's the count.
      {"a.hdi", "--table-style dosbox", 0, "HDI image a.hdi, partition 1"},
      {"b.hdi", "--table-style dosbox --partitions 2", 2, "HDI image b.hdi, partition 2"},
      // parted: the end as a cylinder with head and sector 0.
      {"c.hdi", "--table-style parted --partitions 2", 2, "HDI image c.hdi, partition 2"},
      // A leftover entry of system id 0 first, then a 1-based end sector.
      {"d.hdi", "--table-style freebsd --leftover", 0,
       "HDI image d.hdi, partition 1 (table entry 2)"},
      // Larger than 4 GiB: HDI's 32-bit data size wraps; NHD's cylinders are 32-bit.
      {"e.hdi", "--heads 16 --spt 63 --disk-cylinders 8400", 0, "HDI image e.hdi, partition 1"},
      {"f.nhd", "--container nhd --heads 16 --spt 63 --disk-cylinders 8400", 0,
       "NHD image f.nhd, partition 1"},
      // D88: a sector count of 1000h in every ID; a protection track of one 256-byte sector at
      // the end and an extra 128-byte sector inside a track.
      {"g.d88", "--disk 2hd --container d88 --d88-count 0x1000", 0, "D88 image g.d88, FAT12"},
      {"h.d88", "--disk 2hd --container d88 --d88-odd-track 153 --d88-extra-sector 100", 0,
       "D88 image h.d88, FAT12, 1024-byte sectors"},
      // A raw SASI dump of 256-byte sectors whose IPL fills two: the table at byte 512.
      {"i.img",
       "--container raw --sector-size 256 --logical-sector 1024 --heads 8 --spt 33 --table-at 512",
       0, "raw image i.img, partition 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The tree goes into the partition mounted.
    const std::string first = c.partition == 2 ? " --tree '" + (t_ / "tree") + "'" : "";
    std::string image = Make(c.file, c.args + first);
    std::string error;
    std::unique_ptr<ImageDrive> drive = OpenImage(image, c.partition, &error);
    ASSERT_NE(drive, nullptr) << error;
    EXPECT_EQ(drive->description().rfind(c.described, 0), 0u) << drive->description();
    std::string vol = image + ".vol" + std::to_string(std::max(c.partition, 1));
    EXPECT_EQ(Listed(*drive, {"LOG", "HOSTB"}), Sorted(Mdir(vol, "/LOG/HOSTB")));
    ExpectFilesExtract(*drive, t_ / "tree");
  }
}

// Floppy images laid end to end in one file (.98d): each disk is a drive of its own.
TEST_F(ImageTest, ConcatenatedFloppiesAreDisksByNumber) {
  t_.Dir("other");
  t_.File("other/ONLY.TXT", "second disk");
  std::string one = Make("one.d88", "--disk 2hd --container d88");
  ASSERT_TRUE(
      MakeImage(t_ / "two.d88", "--disk 2hd --container d88 --tree '" + (t_ / "other") + "'"));
  const std::string both = t_ / "both.98d";
  Spit(both, Slurp(one) + Slurp(t_ / "two.d88"));
  std::string error;
  auto first = OpenImage(both, 0, &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_NE(first->description().find("disk 1 of 2"), std::string::npos) << first->description();
  ExpectFilesExtract(*first, t_ / "tree");
  auto second = OpenImage(both, 2, &error);
  ASSERT_NE(second, nullptr) << error;
  ExpectFilesExtract(*second, t_ / "other", 1);
  EXPECT_EQ(OpenImage(both, 3, &error), nullptr);
  EXPECT_EQ(error, "it holds 2 disks, not 3");
}

TEST_F(ImageTest, HiddenEntriesAreNotFoundButListedByMdirWithA) {
  std::string image = t_ / "h.fdi";
  ASSERT_TRUE(
      MakeImage(image, "--disk 2hd --container raw --keep-volumes --tree '" + (t_ / "tree") + "'"));
  std::string vol = image + ".vol1";
  Shell("MTOOLS_SKIP_CHECK=1 mattrib -i '" + vol + "' +h ::LOG/HOSTB/SECRET.TXT");
  std::string error;
  std::unique_ptr<ImageDrive> drive = OpenImage(vol, 0, &error);
  ASSERT_NE(drive, nullptr) << error;
  EXPECT_EQ(Listed(*drive, {"LOG", "HOSTB"}), Sorted(Mdir(vol, "/LOG/HOSTB")));
  ASSERT_EQ(Listed(*drive, {"LOG", "HOSTB"}).size(), 2u);
  // Opened by name it is there, as DOS opens hidden files.
  EXPECT_TRUE(drive->OpenText({"LOG", "HOSTB", "SECRET.TXT"}).ok());
}

TEST_F(ImageTest, PartitionsBySuffixAndTheirErrors) {
  HostDir& t = t_;
  MakeTree(t, "two");
  t.File("two/SECOND.TXT", "2");
  std::string image = t / "p.hdi";
  ASSERT_TRUE(MakeImage(
      image, "--partitions 2 --tree '" + (t / "tree") + "' --tree '" + (t / "two") + "'"));
  std::string error;
  EXPECT_EQ(SplitImageMountPath(image + "#2").partition, 2);
  EXPECT_EQ(SplitImageMountPath("a#b").file, "a#b");
  EXPECT_EQ(SplitImageMountPath("a#17").file, "a#17");
  auto first = OpenImage(image, 0, &error);
  ASSERT_NE(first, nullptr) << error;
  FindEntry e;
  EXPECT_EQ(first->Find({}, "SECOND.TXT", 0, e), nullptr);
  auto second = OpenImage(image, 2, &error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_NE(second->Find({}, "SECOND.TXT", 0, e), nullptr);
  EXPECT_NE(second->description().find("partition 2 \"MS-DOS 6.20\""), std::string::npos);
  EXPECT_EQ(OpenImage(image, 3, &error), nullptr);
  EXPECT_EQ(error,
            "it has 2 FAT partitions, not 3: #1 (table entry 1 \"MS-DOS 6.20\"), #2 (table entry "
            "2 \"MS-DOS 6.20\")");
}

TEST_F(ImageTest, FilesReadAsTextWithTheirLines) {
  std::string image = Make("r.hdi", "--disk hdd --container hdi");
  std::string error;
  auto drive = OpenImage(image, 0, &error);
  ASSERT_NE(drive, nullptr) << error;
  auto f = Opened(drive->OpenText({"LOG", "HOSTA", "TITLE.IDX"}));
  ASSERT_NE(f, nullptr);
  Str255 line;
  ASSERT_EQ(f->ReadLine(line), TextFile::Read::kLine);
  EXPECT_EQ(line.view(), "1 first");
  ASSERT_EQ(f->ReadLine(line), TextFile::Read::kLine);
  EXPECT_EQ(line.view(), "2 second");
  EXPECT_EQ(f->ReadLine(line), TextFile::Read::kEnd);
  // A file of many clusters, longer than the read buffer, comes back whole.
  const ImageDrive::Dir* d = drive->FindDir({"LOG", "HOSTB"});
  ASSERT_NE(d, nullptr);
  std::string big;
  ASSERT_TRUE(drive->ReadWhole(*d->Find("BIG.LOG"), big));
  EXPECT_EQ(big, std::string(70000, 'b'));
  EXPECT_EQ(drive->OpenText({"LOG", "NOPE.TXT"}).status().code(), kErrFileNotFound);
  EXPECT_EQ(drive->OpenText({"NODIR", "X.TXT"}).status().code(), kErrPathNotFound);
  EXPECT_EQ(drive->OpenText({"LOG"}).status().code(), kErrAccessDenied);
}

TEST_F(ImageTest, FilesReadAsTheirBytesForTheSearch) {
  std::string image = Make("b.hdi", "--disk hdd --container hdi");
  std::string error;
  auto drive = OpenImage(image, 0, &error);
  ASSERT_NE(drive, nullptr) << error;
  auto f = Opened(drive->OpenBytes({"LOG", "HOSTB", "BIG.LOG"}));
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->ReadsOnAnyThread());  // through the volume, one thread at a time
  std::string all;
  char buf[4096];
  for (long n; (n = f->Read(buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(all, std::string(70000, 'b'));
  EXPECT_EQ(drive->OpenBytes({"LOG", "NOPE.TXT"}).status().code(), kErrFileNotFound);
  EXPECT_EQ(drive->OpenBytes({"NODIR", "X.TXT"}).status().code(), kErrPathNotFound);
  EXPECT_EQ(drive->OpenBytes({"LOG"}).status().code(), kErrAccessDenied);
}

// An image written to while it is mounted (an emulator running on it) is read again at the next
// look; a text file open meanwhile reads on from the image as it was; a broken rewrite leaves
// the last view.
TEST_F(ImageTest, ChangedImageIsReadAgain) {
  std::string image = Make("c.hdi", "--disk hdd --container hdi");
  std::string error;
  auto drive = OpenImage(image, 0, &error);
  ASSERT_NE(drive, nullptr) << error;
  FindEntry e;
  EXPECT_EQ(drive->Find({}, "NEW.TXT", 0, e), nullptr);
  auto open = Opened(drive->OpenText({"LOG", "HOSTA", "TITLE.IDX"}));
  ASSERT_NE(open, nullptr);
  t_.File("tree/NEW.TXT", "new");
  ASSERT_TRUE(MakeImage(t_ / "c2.hdi", "--tree '" + (t_ / "tree") + "'"));
  Spit(image, Slurp(t_ / "c2.hdi"));
  drive->Refresh();
  EXPECT_NE(drive->Find({}, "NEW.TXT", 0, e), nullptr);
  Str255 line;
  EXPECT_EQ(open->ReadLine(line), TextFile::Read::kLine);
  EXPECT_EQ(line.view(), "1 first");
  Spit(image, "broken");
  drive->Refresh();
  EXPECT_NE(drive->Find({}, "NEW.TXT", 0, e), nullptr);
  ASSERT_FALSE(drive->problems().empty());
  EXPECT_NE(drive->problems().back().find("the image changed and no longer reads"),
            std::string::npos);
}

// A list reads only the clusters of the directories it lists: never a file's data.
TEST_F(ImageTest, ListingReadsOnlyTheDirectoriesListed) {
  std::string image = Make("l.hdi", "--disk hdd --container hdi");
  std::string error;
  auto drive = OpenImage(image, 0, &error);
  ASSERT_NE(drive, nullptr) << error;
  const ImageDriveProbe probe(*drive);
  std::uint64_t at_mount = probe.bytes_read();
  FindEntry e;
  ASSERT_NE(drive->Find({"LOG", "HOSTB"}, "*.*", kAttrDirectory, e), nullptr);
  std::uint64_t listed = probe.bytes_read() - at_mount;
  // The root, LOG and HOSTB: three directories of one cluster each at most (8 KiB each here).
  EXPECT_LE(listed, 3u * 8192u);
  ASSERT_NE(drive->Find({"LOG", "HOSTB"}, "BIG.LOG", 0, e), nullptr);
  EXPECT_EQ(probe.bytes_read() - at_mount, listed);  // kept, not read again
  EXPECT_GT(drive->FreeBytes(), 0);
  EXPECT_EQ(probe.bytes_read() - at_mount, listed);  // free space from the FAT in memory
}

// ---- damaged images, made from a good one byte by byte ----

// The offsets of a raw 2HD floppy volume made by mformat.
struct Floppy {
  std::string bytes;
  std::uint32_t bps, spc, reserved, fats, root_entries, fat_sectors;
  std::size_t Fat() const { return reserved * bps; }
  std::size_t Root() const { return (reserved + fats * fat_sectors) * bps; }
  std::size_t Data() const { return Root() + root_entries * 32; }
  std::size_t Cluster(std::uint32_t c) const { return Data() + (c - 2) * spc * bps; }
  // The root entry of a name (11 bytes, blank-padded), or npos.
  std::size_t RootEntry(std::string_view name11) const {
    for (std::size_t at = Root(); at < Data(); at += 32) {
      if (bytes.compare(at, 11, name11) == 0) return at;
    }
    return std::string::npos;
  }
  void SetFat12(std::uint32_t c, std::uint32_t v) {
    for (std::uint32_t f = 0; f < fats; ++f) {
      testing::PutFat12(bytes, Fat() + f * fat_sectors * bps, c, v);
    }
  }
};

class DamagedImageTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    if (IsSkipped()) return;
    std::string image = t_ / "good.hdm";
    ASSERT_TRUE(MakeImage(image, "--disk 2hd --container raw --tree '" + (t_ / "tree") + "'"));
    Floppy& f = good_;
    f.bytes = Slurp(image);
    auto* b = reinterpret_cast<const unsigned char*>(f.bytes.data());
    f.bps = Le16(b + 11);
    f.spc = b[13];
    f.reserved = Le16(b + 14);
    f.fats = b[16];
    f.root_entries = Le16(b + 17);
    f.fat_sectors = Le16(b + 22);
  }
  std::unique_ptr<ImageDrive> Mount(const std::string& bytes, std::string_view name,
                                    std::string* error, int partition = 0) {
    StatusOr<std::unique_ptr<ImageDrive>> d =
        ImageDrive::FromBytes(MemoryImageBytes(bytes), name, partition);
    if (!d.ok()) {
      *error = d.status().message();
      return nullptr;
    }
    return std::move(*d);
  }
  Floppy good_;
};

TEST_F(DamagedImageTest, BadContainersAndVolumesGiveTheirMessages) {
  const Floppy& g = good_;
  auto hdi = [&](std::uint32_t header, std::uint32_t data, std::uint32_t ss, std::string body) {
    std::string h(32, '\0');
    std::uint32_t f[8] = {0, 0, header, data, ss, 8, 2, 77};
    std::memcpy(h.data(), f, 32);
    h.resize(std::max<std::size_t>(header, 32), '\0');
    return h + body;
  };
  auto with_bpb = [&](std::size_t at, unsigned char v) {
    std::string b = g.bytes;
    b[at] = static_cast<char>(v);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    const char* message;  // the start of the message
  };
  const Case cases[] = {
      {"truncated raw floppy", g.bytes.substr(0, g.bytes.size() / 2), "t.hdm",
       "its BPB's total sector count (at 13h, or 20h when that is 0) is 1232: 1261568 bytes, but "
       "the image holds only 630784 from the volume's start"},
      {"truncated FDI", hdi(4096, 1261568, 1024, g.bytes.substr(0, 100000)), "t.fdi",
       "its header promises 1261568 bytes after 4096 bytes of header, but the file holds only"},
      {"FDI header shorter than 32", "\0\0\0", "t.fdi", "the file is shorter than its 32-byte"},
      {"FDI sizes disagree", hdi(4096, 1000, 1024, g.bytes), "t.fdi",
       "its geometry makes 1261568 bytes but its data size is 1000"},
      {"FDI odd sector size", hdi(4096, 1261568, 1000, g.bytes), "t.fdi",
       "its sector size 1000 is none of"},
      {"NHD without signature", std::string(1024, '\0'), "t.nhd", "it lacks the NHD signature"},
      {"0 sectors per cluster", with_bpb(13, 0), "t.hdm", "its BPB gives 0 sectors per cluster"},
      {"3 FATs", with_bpb(16, 3), "t.hdm", "its BPB gives 3 FATs"},
      {"D88 size past the file", std::string("\0", 1) + std::string(0x2AF, '\0'), "t.d88",
       "its header's disk size (at 1Ch) is 0; valid: 36 to the 688 bytes the file holds"},
      // Disk images of other machines are named.
      {"Virtual PC VHD", "conectix" + std::string(600, '\0'), "t.vhd",
       "a Virtual PC VHD: not a PC-98 image"},
      {"VHD footer", std::string(70000, '\0') + "conectix" + std::string(504, '\0'), "t.hdi",
       "a Virtual PC VHD: not a PC-98 image"},
      {"qcow", "QFI\xFB" + std::string(600, '\0'), "t.img", "a QEMU qcow image: not a PC-98"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(Mount(c.bytes, c.name, &error), nullptr);
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
  }
}

// The table is read entry by entry: an entry that cannot be used is passed over with a note,
// and only a mount of that very partition fails; the partitions are numbered as DOS gives them
// drives.
TEST_F(DamagedImageTest, PartitionEntriesOneByOne) {
  std::string image = t_ / "pt.hdi";
  ASSERT_TRUE(MakeImage(
      image, "--partitions 2 --tree '" + (t_ / "tree") + "' --tree '" + (t_ / "tree") + "'"));
  std::string good = Slurp(image);
  const std::size_t table = 4096 + 512;  // the sector after the IPL
  auto patch = [&](std::string b, std::size_t entry, std::size_t field, std::uint16_t v) {
    b[table + 32 * entry + field] = static_cast<char>(v & 0xFF);
    b[table + 32 * entry + field + 1] = static_cast<char>(v >> 8);
    return b;
  };
  // Entry 1 an active partition of system C4h (FreeBSD), its first sector not FAT.
  std::string not_fat = patch(good, 0, 0, 0xC4A0);
  std::fill_n(not_fat.begin() + 4096 + 136 * 512, 512, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    int partition;
    const char* message;  // empty: it mounts
    const char* note;     // among the problems after a mount
  };
  const Case cases[] = {
      {"first starts past the disk: the second still mounts", patch(good, 0, 10, 5000), 2, "",
       "partition table entry 1: it starts at sector 680000, past the disk's 11016 sectors"},
      {"... and a mount of the first says why", patch(good, 0, 10, 5000), 1,
       "partition 1 \"MS-DOS 6.20\": it starts at sector 680000, past the disk's 11016 sectors",
       ""},
      {"second starts inside the first: the first ends before it", patch(good, 1, 10, 20), 1, "",
       ""},
      {"end cylinder before the start", patch(good, 1, 14, 3), 2,
       "partition 2 \"MS-DOS 6.20\": its end cylinder 3 comes before its start cylinder 41", ""},
      {"start head outside the geometry", patch(good, 1, 9, 0x2909), 2,
       "partition 2 \"MS-DOS 6.20\": its start (cylinder 41, head 9, sector 0) names a head or "
       "sector the disk "
       "lacks: heads run 0 to 7, sectors 0 to 16",
       ""},
      // A first partition of another system: the FAT one after it is #1, and there is no #2.
      {"first not FAT", not_fat, 2,
       "it has 1 FAT partition, not 2: #1 (table entry 2 \"MS-DOS 6.20\")", ""},
      {"... its FAT one is #1", not_fat, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto drive = Mount(c.bytes, "pt.hdi", &error, c.partition);
    if (*c.message != '\0') {
      EXPECT_EQ(drive, nullptr);
      EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
      continue;
    }
    ASSERT_NE(drive, nullptr) << error;
    FindEntry e;
    EXPECT_NE(drive->Find({"LOG", "HOSTA"}, "MES01.LOG", 0, e), nullptr);
    if (*c.note != '\0') {
      ASSERT_FALSE(drive->problems().empty());
      EXPECT_EQ(drive->problems()[0], c.note);
    }
  }
  // FAT partitions that all sleep (system id bit 7 clear) are numbered still, and said to sleep;
  // a disk of no FAT partition names what its entries are.
  std::string error;
  auto sleeping = Mount(patch(patch(good, 0, 0, 0x21A0), 1, 0, 0x21A0), "pt.hdi", &error, 2);
  ASSERT_NE(sleeping, nullptr) << error;
  EXPECT_NE(sleeping->description().find("partition 2 \"MS-DOS 6.20\" (sleeping)"),
            std::string::npos)
      << sleeping->description();
  std::string none = patch(not_fat, 1, 0, 0xC4A0);
  std::fill_n(none.begin() + 4096 + (1 + 40) * 136 * 512, 512, '\0');
  EXPECT_EQ(Mount(none, "pt.hdi", &error), nullptr);
  EXPECT_EQ(error,
            "none of its 2 partitions holds a FAT volume: table entry 1 (system C4h \"MS-DOS "
            "6.20\"), table entry 2 (system C4h \"MS-DOS 6.20\")");
  // An IPL whose bytes happen to read as a BPB is still an IPL: the table is read.
  std::string ipl = good;
  ipl[4096 + 11] = 0x00;
  ipl[4096 + 12] = 0x02;
  EXPECT_NE(Mount(ipl, "pt.hdi", &error), nullptr) << error;
}

// A damaged D88 or BPB field is named with what it would have to be.
TEST_F(DamagedImageTest, FieldMessagesNameTheFieldAndTheValidValues) {
  std::string d88 = t_ / "m.d88";
  ASSERT_TRUE(MakeImage(d88, "--disk 2hd --container d88"));
  const std::string good = Slurp(d88);
  std::string floppy = t_ / "m.hdm";
  ASSERT_TRUE(MakeImage(floppy, "--disk 2hd15 --container raw"));
  auto put = [](std::string b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
    return b;
  };
  std::string same = good;
  for (std::size_t t = 0; t < 164; ++t) same = put(same, 0x20 + 4 * t, 0x2B0, 4);
  struct Case {
    const char* what;
    std::string bytes;
    const char* name;
    const char* message;  // what the message holds
  };
  const Case cases[] = {
      {"sector size FFFFh", put(good, 0x2B0 + 14, 0xFFFF, 2), "m.d88",
       "track 0: sector C0 H0 R1: its data size (at +0Eh of its ID) is 65535; valid: 1 to the "},
      {"track table into its header", put(good, 0x20, 32, 4), "m.d88",
       "its track table's first offset is 32, inside the header; valid: 688 (2B0h) up to the disk "
       "size"},
      {"every track at one offset", same, "m.d88",
       "all 164 entries of its track table give the offset 688; each track has an offset of its "
       "own"},
      {"total sectors FFFFFFFFh", put(put(Slurp(floppy), 19, 0, 2), 32, 0xFFFFFFFF, 4), "m.hdm",
       "its BPB's total sector count (at 13h, or 20h when that is 0) is 4294967295: "
       "2199023255040 bytes, but the image holds only 1228800"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_EQ(Mount(c.bytes, c.name, &error), nullptr);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// Damaged entries are passed over while browsing; chains that loop or leave the volume never
// hang a listing or a read.
TEST_F(DamagedImageTest, DamagedEntriesAndChainsArePassedOver) {
  Floppy f = good_;
  std::size_t readme = f.RootEntry("README  TXT");
  std::size_t log = f.RootEntry("LOG        ");
  ASSERT_NE(readme, std::string::npos);
  ASSERT_NE(log, std::string::npos);
  auto* b = reinterpret_cast<unsigned char*>(f.bytes.data());
  std::uint32_t log_cluster = Le16(b + log + 26);
  // The LOG directory's chain points at itself: a loop. Its free slots are filled with deleted
  // entries, so that no end mark stops the listing first.
  f.SetFat12(log_cluster, log_cluster);
  for (std::size_t at = f.Cluster(log_cluster); at < f.Cluster(log_cluster) + f.spc * f.bps;
       at += 32) {
    if (f.bytes[at] == '\0') f.bytes[at] = '\xE5';
  }
  // README.TXT's name gets a control byte.
  f.bytes[readme + 2] = '\x01';
  // A copy of README's entry: a first byte 05h stands for E5h (a Shift-JIS lead byte).
  std::size_t free_slot = f.RootEntry(std::string(11, '\0'));
  ASSERT_NE(free_slot, std::string::npos);
  std::string e5(f.bytes.substr(log, 32));
  e5.replace(0, 11,
             "\x05\x40"
             "A     TXT");
  e5[11] = 0x20;
  e5[26] = e5[27] = 0;  // empty file
  std::memset(&e5[28], 0, 4);
  f.bytes.replace(free_slot, 32, e5);
  // A file whose size needs more clusters than its chain has.
  std::string big = e5;
  big.replace(0, 11, "BIG     TXT");
  big[26] = static_cast<char>(log_cluster);
  big[27] = 0;
  big[28] = 0;
  big[29] = 0;
  big[30] = 0x10;  // 1 MiB
  f.bytes.replace(free_slot + 32, 32, big);
  // A second entry of a name that is there: the first stored one stays.
  std::string again = f.bytes.substr(log, 32);
  again[28] = 1;  // another size, to tell it apart
  f.bytes.replace(free_slot + 64, 32, again);

  std::string error;
  auto drive = Mount(f.bytes, "junk.hdm", &error);
  ASSERT_NE(drive, nullptr) << error;
  std::vector<std::string> names;
  for (const Line& l : Listed(*drive, {}))
    names.push_back(l.ext.empty() ? l.name : l.name + "." + l.ext);
  EXPECT_EQ(names, (std::vector<std::string>{"LOG",
                                             "\xE5\x40"
                                             "A.TXT"}));
  // The looping directory lists what its first cluster holds, once.
  std::vector<Line> in_log = Listed(*drive, {"LOG"});
  EXPECT_EQ(in_log.size(), 2u);
  ASSERT_FALSE(drive->problems().empty());
  std::string all;
  for (const std::string& p : drive->problems()) all += p + "\n";
  EXPECT_NE(all.find("not a valid DOS name"), std::string::npos) << all;
  EXPECT_NE(all.find("BIG.TXT: its 1048576 bytes have no whole cluster chain"), std::string::npos)
      << all;
  EXPECT_NE(all.find("\\LOG: its cluster chain runs in a loop"), std::string::npos) << all;
  EXPECT_NE(all.find("LOG: a second entry of that name"), std::string::npos) << all;
}

// A directory cluster full of junk: every entry is checked, none is followed blindly.
TEST_F(DamagedImageTest, JunkDirectoryClusters) {
  Floppy f = good_;
  auto* b = reinterpret_cast<unsigned char*>(f.bytes.data());
  std::uint32_t log_cluster = Le16(b + f.RootEntry("LOG        ") + 26);
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < f.spc * f.bps; ++i) {
    seed = seed * 1103515245 + 12345;
    f.bytes[f.Cluster(log_cluster) + i] = static_cast<char>((seed >> 16) | 1);  // never 00h
  }
  std::string error;
  auto drive = Mount(f.bytes, "junk.hdm", &error);
  ASSERT_NE(drive, nullptr) << error;
  for (const Line& l : Listed(*drive, {"LOG"})) {
    EXPECT_TRUE(IsValidDosName(l.ext.empty() ? l.name : l.name + "." + l.ext));
    if (l.dir) Listed(*drive, {"LOG", l.name});  // entering such a directory stays safe
  }
}

// An old disk without a BPB: the layout of its media byte.
TEST_F(DamagedImageTest, MediaByteLayoutWithoutBpb) {
  Floppy f = good_;
  std::memset(f.bytes.data(), 0, 64);
  f.bytes[f.Fat()] = '\xFE';
  f.bytes[f.Fat() + f.fat_sectors * f.bps] = '\xFE';
  std::string error;
  auto drive = Mount(f.bytes, "old.hdm", &error);
  ASSERT_NE(drive, nullptr) << error;
  EXPECT_NE(drive->description().find("no BPB"), std::string::npos);
  FindEntry e;
  EXPECT_NE(drive->Find({"LOG", "HOSTA"}, "MES01.LOG", 0, e), nullptr);
  EXPECT_EQ(e.size, 5000);
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

// An image drive through the host stand-in: every DOS service the system uses, and host copies
// for commands that are gone when the run ends.
TEST_F(ImageTest, PosixDosOverAnImageDrive) {
  // The image keeps local times; it was made in UTC, and so is its copy's time read here.
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::string image = Make("p.hdi", "--disk hdd --container hdi");
  t_.Dir("run");
  PosixDosConfig cfg =
      MakePosixDosConfig({{'A', image}}, {"XDG_RUNTIME_DIR=" + (t_ / "run")}, t_.path(), "QIV98")
          .value();
  const Status opened = OpenImageMounts(cfg);
  ASSERT_TRUE(opened.ok()) << opened.message();
  std::string copies;
  {
    PosixDos dos(cfg);
    EXPECT_TRUE(dos.IsImage('a'));
    EXPECT_NE(dos.DescribeDrives().find("drive A: image " + image + " (HDI image p.hdi"),
              std::string::npos);
    ASSERT_TRUE(dos.ChangeDir("A:\\LOG\\HOSTA"));
    EXPECT_EQ(dos.CurrentDir(1)->view(), "LOG\\HOSTA");
    EXPECT_FALSE(dos.ChangeDir("A:\\LOG\\NOPE"));
    FindEntry e;
    std::vector<std::string> names;
    for (auto s = dos.FindFirst("*.*", kAttrDirectory, e); s;) {
      names.emplace_back(e.name.view());
      if (!s->Next(e)) break;
    }
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "MES01.LOG", "SUB", "TITLE.IDX"}));
    EXPECT_EQ(dos.FindFirst("A:\\LOG\\HOSTA\\*.LOG", kAttrArchive, e) != nullptr, true);
    EXPECT_EQ(e.attr, kAttrArchive);
    // Free space from the FAT: what mdir says of the volume.
    std::string mdir = Shell("MTOOLS_SKIP_CHECK=1 mdir -i '" + image + ".vol1' ::");
    std::string digits;
    std::size_t at = mdir.find(" bytes free");
    for (std::size_t i = mdir.rfind('\n', at) + 1; i < at; ++i) {
      if (mdir[i] >= '0' && mdir[i] <= '9') digits.push_back(mdir[i]);
    }
    EXPECT_EQ(std::to_string(dos.FreeSpace(1)), digits);
    auto f = Opened(dos.OpenText("TITLE.IDX"));
    ASSERT_NE(f, nullptr);
    // The host copy of a file: its bytes and time, read-only; a directory is a host directory.
    std::string host = dos.HostPath("A:\\LOG\\HOSTA\\MES01.LOG").value();
    EXPECT_EQ(host.rfind(t_ / "run/qiv98/run-", 0), 0u) << host;
    EXPECT_EQ(Slurp(host), std::string(5000, 'm'));
    struct stat st;
    ASSERT_EQ(::stat(host.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    struct stat orig;
    ASSERT_EQ(::stat((t_ / "tree/LOG/HOSTA/MES01.LOG").c_str(), &orig), 0);
    EXPECT_EQ(st.st_mtime, orig.st_mtime);
    std::string dir = dos.HostPath("A:\\LOG\\HOSTA\\SUB\\").value();
    EXPECT_TRUE(std::filesystem::is_directory(dir)) << dir;
    copies = host.substr(0, host.find("/A/"));
    EXPECT_EQ(dos.HostPath("A:\\LOG\\NEW\\FILE.TXT").value(), copies + "/A/LOG/NEW/FILE.TXT");
  }
  EXPECT_FALSE(std::filesystem::exists(copies)) << copies;
}

TEST_F(ImageTest, ImageMountsFromTheEnvironmentAndTheirErrors) {
  std::string image = Make("e.fdi", "--disk 2hd --container fdi");
  PosixDosConfig env =
      MakePosixDosConfig({}, {"QIV98_DRIVE_B=" + image + "#1"}, t_.path(), "Q").value();
  const Status opened = OpenImageMounts(env);
  ASSERT_TRUE(opened.ok()) << opened.message();
  ASSERT_EQ(env.images.count('B'), 1u);

  std::string bad = t_ / "bad.hdi";
  t_.File("bad.hdi", std::string(100, '\0'));
  PosixDosConfig cfg =
      MakePosixDosConfig({{'B', bad}, {'C', t_.path()}}, {}, t_.path(), "QIV98").value();
  const Status refused = OpenImageMounts(cfg);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "drive B: " + bad + ": its header size 0 is below 32 bytes");
  EXPECT_TRUE(cfg.images.empty());
}

}  // namespace
}  // namespace qiv
