/*
 * Serves files and directories from a FAT volume on a disk image in the form DOS calls want. Open
 * and FromBytes set up the disk, PlaceWholeDisk or PlacePartition finds the byte where the volume
 * starts, and MountVolume mounts it there; FromVolume takes a ready volume instead. Lookups walk
 * down from the root through FindDir and Load, which keeps the directories it has read by first
 * cluster. Opened files share ownership of the disk and the volume, so Refresh can put new ones in
 * place when the host file changes while older files read on. What goes wrong without stopping the
 * work is collected in problems_.
 */
#include "platform/image/image_drive.h"

#include <algorithm>

#include "platform/dos_names.h"
#include "platform/dos_text.h"
#include "platform/encoding.h"
#include "platform/image/pc98_partitions.h"

namespace qiv {

namespace {

// Bounds problems_, so that a badly damaged image cannot fill memory with messages; code that adds
// one checks this first.
constexpr std::size_t kMaxProblems = 64;
// Serves both as the longest head OpenText reads and as the buffer size given to DosTextFile. A
// file of exactly 65536 bytes still counts as whole.
constexpr std::size_t kTextBuffer = 64 * 1024;

std::string Num(std::uint64_t n) {
  return std::to_string(n);
}

// The matches of one search, given out one by one.
class ImageSearch : public DirSearch {
 public:
  explicit ImageSearch(std::vector<FindEntry> items) : items_(std::move(items)) {}
  bool Next(FindEntry& e) override {
    // Past the last match, e is left as it was.
    if (next_ >= items_.size()) return false;
    e = items_[next_++];
    return true;
  }

 private:
  std::vector<FindEntry> items_;
  std::size_t next_ = 0;
};

// A file of the volume: after the head, read again from its start by a reader of its own.
class ImageText : public DosTextFile {
 public:
  // With `whole` set no reader is opened, as the head has all the bytes. The initializer of
  // reader_ uses volume_, not the moved-from v, and so relies on volume_ being declared before it.
  ImageText(std::shared_ptr<SectorDisk> disk, std::shared_ptr<DosVolume> v, const FatDirEntry& e,
            bool utf8, bool failed, std::string head, bool whole)
      : DosTextFile(utf8, failed, std::move(head), whole, kTextBuffer),
        disk_(std::move(disk)),
        volume_(std::move(v)),
        reader_(whole ? nullptr : volume_->Open(e)) {}

 private:
  // Without a reader, 0 tells the base class that nothing follows the head.
  long ReadOn(char* buf, std::size_t n) override { return reader_ ? reader_->Read(buf, n) : 0; }

  std::shared_ptr<SectorDisk> disk_;  // kept while the file is read
  // The order of these members matters: a reader points to its volume and a FatVolume to its disk,
  // both by raw pointer, so they are destroyed in the order reader, volume, disk.
  std::shared_ptr<DosVolume> volume_;
  std::unique_ptr<VolumeReader> reader_;  // none when the head holds the whole file
};

// A file of the volume read as it is stored.
class ImageFileBytes final : public ByteFile {
 public:
  ImageFileBytes(std::shared_ptr<SectorDisk> disk, std::shared_ptr<DosVolume> v,
                 const FatDirEntry& e)
      : disk_(std::move(disk)), volume_(std::move(v)), entry_(e), reader_(volume_->Open(e)) {}
  long Read(char* buf, std::size_t n) override {
    const long r = reader_ ? reader_->Read(buf, n) : -1;
    // Counts just the bytes delivered, so that ReadAt can tell how far the reader is from an
    // offset.
    if (r > 0) at_ += static_cast<std::uint64_t>(r);
    return r;
  }
  // A volume's file reads on from where it is: from its start again for an earlier offset, and
  // through the bytes up to the offset.
  long ReadAt(char* buf, std::size_t n, std::uint64_t offset) override {
    // A reader can't step back. With at_ at 5000, a call for offset 1000 opens a new reader and
    // then passes over 1000 bytes.
    if (offset < at_) {
      reader_ = volume_->Open(entry_);
      at_ = 0;
    }
    while (at_ < offset) {
      // The bytes passed over go through the caller's buffer, at most n at a time: a gap of 250
      // with n = 100 takes reads of up to 100, 100 and 50. What they leave in buf is overwritten
      // by the wanted bytes.
      const long r = Read(buf, static_cast<std::size_t>(std::min<std::uint64_t>(n, offset - at_)));
      // The file ended before the offset (0) or could not be read (-1).
      if (r <= 0) return r;
    }
    std::size_t got = 0;
    while (got < n) {
      const long r = Read(buf + got, n - got);
      // A fault discards the count of bytes already put in buf, although at_ has moved past them.
      if (r < 0) return -1;
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
  }

 private:
  std::shared_ptr<SectorDisk> disk_;  // kept while the file is read
  std::shared_ptr<DosVolume> volume_;
  FatDirEntry entry_;
  std::unique_ptr<VolumeReader> reader_;
  std::uint64_t at_ = 0;  // the offset of the reader
};

// "/images/a.hdi" gives "a.hdi"; a name without a slash is given back whole.
std::string ShownName(std::string_view file_name) {
  std::size_t slash = file_name.rfind('/');
  return std::string(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
}

}  // namespace

// Splits "disk.hdi#2" into the file "disk.hdi" and partition 2. Whatever does not end in "#" and a
// number from 1 to 16 is taken as a file name as it stands, since "#" is a legal character in host
// names.
ImageMountPath SplitImageMountPath(std::string_view mount) {
  ImageMountPath s;
  s.file = std::string(mount);
  std::size_t hash = mount.rfind('#');
  // Allows one or two characters after the last "#": "a#" and "a#100" stay file names. The limit
  // also keeps n below from overflowing.
  if (hash == std::string_view::npos || hash + 1 >= mount.size() || mount.size() - hash > 3) {
    return s;
  }
  int n = 0;
  for (char c : mount.substr(hash + 1)) {
    if (c < '0' || c > '9') return s;
    n = n * 10 + (c - '0');
  }
  // "a#0" and "a#17" are file names too, while "a#07" means partition 7.
  if (n < 1 || n > 16) return s;
  s.file = std::string(mount.substr(0, hash));
  s.partition = n;
  return s;
}

StatusOr<std::unique_ptr<ImageDrive>> ImageDrive::Open(const std::string& host_file,
                                                       int partition) {
  struct stat st;
  // Taken before the file is read, so that a change made during the read shows up as a difference
  // at the next Refresh. If it fails, the zeroed state will differ from that of a real file.
  if (::stat(host_file.c_str(), &st) != 0) st = {};
  StatusOr<std::unique_ptr<ImageBytes>> bytes = OpenImageFile(host_file);
  if (!bytes.ok()) return bytes.status();
  StatusOr<std::unique_ptr<ImageDrive>> d = FromBytes(std::move(*bytes), host_file, partition);
  // Refresh does nothing while host_file_ is empty, so a drive starts to follow its file here or
  // in WatchFile.
  if (d.ok()) {
    (*d)->host_file_ = host_file;
    (*d)->partition_ = partition;
    (*d)->seen_ = st;
  }
  return d;
}

// Reads the image again when its host file has changed. The new drive is built completely before
// anything is replaced, so a failed read leaves the present contents in use. Success frees the
// loaded directories: a Dir or FatDirEntry pointer from before the call must not be used after it.
void ImageDrive::Refresh() {
  if (host_file_.empty()) return;
  struct stat st;
  if (::stat(host_file_.c_str(), &st) != 0) return;  // gone: what was read stays
  // Device and inode catch a file replaced by another of the same size and time, as a rename over
  // it does.
  if (st.st_ino == seen_.st_ino && st.st_dev == seen_.st_dev && st.st_size == seen_.st_size &&
      st.st_mtim.tv_sec == seen_.st_mtim.tv_sec && st.st_mtim.tv_nsec == seen_.st_mtim.tv_nsec) {
    return;
  }
  // Set before the attempt, so a file that no longer reads gives one problem per change and not
  // one per call.
  seen_ = st;  // tried once per change
  StatusOr<std::unique_ptr<ImageDrive>> reread = reopen_ ? reopen_() : Open(host_file_, partition_);
  if (!reread.ok()) {
    if (problems_.size() < kMaxProblems) {
      problems_.push_back("the " + std::string(kind_ == "image" ? "image" : "file") +
                          " changed and no longer reads (" + reread.status().message() +
                          "); the listings show it as it was");
    }
    return;
  }
  std::unique_ptr<ImageDrive>& fresh = *reread;
  disk_ = std::move(fresh->disk_);
  volume_ = std::move(fresh->volume_);
  description_ = std::move(fresh->description_);
  // The loaded directories are keyed by clusters of the old volume, which may mean something else
  // in the new one.
  dirs_.clear();
  // Open took its own, later state just before it read the file, and that is the one that fits the
  // new contents. A reopen_ call gives no such state, so the one taken above stays.
  if (!reopen_) seen_ = fresh->seen_;
}

// Lets a drive that was not made by Open follow a host file. `seen` has to be the file's state for
// the contents now held, or Refresh would miss a change or reread for nothing. With an empty
// `reopen`, Refresh reads the file as an image through Open.
void ImageDrive::WatchFile(const std::string& host_file, const struct stat& seen, Reopen reopen) {
  host_file_ = host_file;
  seen_ = seen;
  reopen_ = std::move(reopen);
}

StatusOr<std::unique_ptr<ImageDrive>> ImageDrive::FromBytes(std::unique_ptr<ImageBytes> bytes,
                                                            std::string_view file_name,
                                                            int partition) {
  std::unique_ptr<ImageDrive> d(new ImageDrive());
  StatusOr<std::unique_ptr<SectorDisk>> disk =
      SectorDisk::Open(std::move(bytes), file_name, partition);
  if (!disk.ok()) return disk.status();
  d->disk_ = std::move(*disk);
  Placement at;
  // A hard disk image may hold a bare FAT volume without a partition table. That is tried for
  // partition 0 (none named) or 1; a higher number goes to the partition table.
  const bool whole = d->disk_->floppy() ||
                     (partition <= 1 && FatVolume::LooksLikeFat(*d->disk_, 0, d->disk_->size()));
  if (Status s = whole ? d->PlaceWholeDisk(partition, at) : d->PlacePartition(partition, at);
      !s.ok()) {
    return s;
  }
  if (Status s = d->MountVolume(file_name, at); !s.ok()) return s;
  // Added after a successful mount; when mounting fails, MountVolume puts the first note into its
  // error instead.
  for (const std::string& n : d->disk_->notes()) {
    if (d->problems_.size() < kMaxProblems) d->problems_.push_back("the container: " + n);
  }
  return d;
}

// Such a drive has no disk_: files opened from it hold a null disk pointer and rely on the volume
// alone. Refresh leaves it unchanged until WatchFile names a file.
std::unique_ptr<ImageDrive> ImageDrive::FromVolume(std::shared_ptr<DosVolume> volume,
                                                   std::string kind, std::string description) {
  std::unique_ptr<ImageDrive> d(new ImageDrive());
  d->volume_ = std::move(volume);
  d->kind_ = std::move(kind);
  d->description_ = std::move(description);
  return d;
}

Status ImageDrive::PlaceWholeDisk(int partition, Placement& at) {
  const SectorDisk& disk = *disk_;
  // In a container of several disks the number chose the disk, in SectorDisk::Open, so it is not
  // refused here. With a single disk, 0 and 1 both mean that disk.
  if (disk.disks() > 1) {
    at.where = ", disk " + Num(static_cast<std::uint64_t>(disk.disk())) + " of " +
               Num(static_cast<std::uint64_t>(disk.disks()));
  } else if (partition > 1) {
    return ImageError("a floppy image has no partition " +
                      Num(static_cast<std::uint64_t>(partition)));
  }
  return Status();
}

namespace {

// The FAT partitions of a table as DOS numbers them: the active entries whose system id names
// FAT, or whose first sector holds a FAT boot sector. A disk whose FAT partitions all sleep
// (DOS sees none until FDISK wakes one) has them numbered in table order.
std::vector<const Pc98Partition*> FatPartitions(SectorDisk& disk, const Pc98Table& t,
                                                bool sleeping = false) {
  // A container that gives no sector size is read in units of 512 bytes, here and wherever a
  // partition's start is turned into bytes.
  const std::uint32_t ss = disk.sector_size() != 0 ? disk.sector_size() : 512;
  std::vector<const Pc98Partition*> out;
  for (const Pc98Partition& p : t.entries) {
    if (!p.active() && !sleeping) continue;
    const std::uint64_t at = p.start * ss;
    // An entry with a FAT id counts even when it has a problem: it keeps its number, and
    // PlacePartition can report what is wrong with it. Others are probed on the disk, if they have
    // no problem.
    if (p.fat_id() || (p.problem.empty() && FatVolume::LooksLikeFat(disk, at, disk.size() - at))) {
      out.push_back(&p);
    }
  }
  // The second call passes sleeping = true, which ends the recursion. One active FAT partition is
  // enough to leave the sleeping ones without a number: with entry 1 asleep and entry 2 active, #1
  // is table entry 2.
  return out.empty() && !sleeping ? FatPartitions(disk, t, true) : out;
}

// "table entry 1 (system C4h "FreeBSD")": what each entry of a disk without FAT partitions is.
std::string NameEntries(const Pc98Table& t) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const Pc98Partition& p : t.entries) {
    out += out.empty() ? "" : ", ";
    out += "table entry " + Num(static_cast<std::uint64_t>(p.index)) + " (system " +
           kDigits[p.sid >> 4] + kDigits[p.sid & 15] + "h";
    if (!p.name.empty()) out += " \"" + SjisToUtf8(p.name) + "\"";
    out += ")";
  }
  return out;
}

// How well a table read with one geometry fits the disk: entries whose first sector holds a
// FAT boot sector count, more when its BPB names that geometry.
int TableScore(SectorDisk& disk, const Pc98Table& t) {
  const std::uint32_t ss = disk.sector_size() != 0 ? disk.sector_size() : 512;
  int score = 0;
  for (const Pc98Partition& p : t.entries) {
    if (!p.problem.empty()) continue;
    // An entry without a problem is worth 1 once, however many there are, so a plausible table
    // beats an implausible one even if no FAT is found.
    score = std::max(score, 1);
    const std::uint64_t at = p.start * ss;
    unsigned char b[32];
    if (!FatVolume::LooksLikeFat(disk, at, disk.size() - at) || !disk.Read(at, b, sizeof b)) {
      continue;
    }
    score += 4;
    // Sectors per track and heads in the BPB, 16-bit little-endian. Two sound FAT entries of which
    // one names this geometry score 1 + 4 + 2 + 4 = 11.
    if (Le16(b + 24) == t.spt && Le16(b + 26) == t.heads) score += 2;
  }
  return score;
}

// The partition table with the container's geometry or, for a raw image, the geometry under
// which it fits best (the likeliest for the file's size first among equals).
Status ChooseTable(SectorDisk& disk, Pc98Table& out) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> geos;
  // A geometry from the container is the sole candidate; guessing is for images that carry none.
  if (disk.heads() != 0 && disk.sectors_per_track() != 0) {
    geos.emplace_back(disk.heads(), disk.sectors_per_track());
  } else {
    geos = RawGeometries(disk.size(), disk.sector_size() != 0 ? disk.sector_size() : 512);
  }
  // Below the lowest score, so that the first table is taken even at 0. The strict comparison
  // below then keeps the earlier of two equals.
  int best = -1;
  for (const auto& [heads, spt] : geos) {
    Pc98Table t;
    if (Status s = ReadPc98Partitions(disk, heads, spt, t); !s.ok()) return s;
    const int score = TableScore(disk, t);
    if (score > best) {
      best = score;
      out = std::move(t);
    }
  }
  return Status();
}

// "#1 (table entry 2 "MS-DOS"), #2 (table entry 3)": the FAT partitions of a disk.
std::string NameFatPartitions(const std::vector<const Pc98Partition*>& fat) {
  std::string out;
  for (std::size_t i = 0; i < fat.size(); ++i) {
    if (i > 0) out += ", ";
    out += "#" + Num(i + 1) + " (table entry " + Num(static_cast<std::uint64_t>(fat[i]->index));
    if (!fat[i]->name.empty()) out += " \"" + SjisToUtf8(fat[i]->name) + "\"";
    out += ")";
  }
  return out;
}

}  // namespace

// Finds where the wanted FAT partition starts and fills `at` with the words for it, which
// MountVolume uses in the description and in errors. Problems of all table entries are noted,
// including those of partitions that were not asked for.
Status ImageDrive::PlacePartition(int partition, Placement& at) {
  SectorDisk& disk = *disk_;
  Pc98Table table;
  if (Status s = ChooseTable(disk, table); !s.ok()) return s;
  for (const Pc98Partition& p : table.entries) {
    if (!p.problem.empty() && problems_.size() < kMaxProblems) {
      problems_.push_back("partition table entry " + Num(static_cast<std::uint64_t>(p.index)) +
                          ": " + p.problem);
    }
  }
  if (table.entries.empty()) {
    return ImageError("it holds neither a FAT volume nor a PC-98 partition table");
  }
  const std::vector<const Pc98Partition*> fat = FatPartitions(disk, table);
  // 0 means that no partition was named and takes the first.
  const std::size_t want = partition == 0 ? 1 : static_cast<std::size_t>(partition);
  if (fat.empty()) {
    return ImageError("none of its " + Num(table.entries.size()) +
                      " partitions holds a FAT volume: " + NameEntries(table));
  }
  if (want > fat.size()) {
    return ImageError("it has " + Num(fat.size()) + " FAT partition" +
                      (fat.size() == 1 ? "" : "s") + ", not " + Num(want) + ": " +
                      NameFatPartitions(fat));
  }
  const Pc98Partition& p = *fat[want - 1];
  at.where = ", partition " + Num(want);
  // Says which table entry it is when the two numberings differ, as when entry 1 is not FAT and #1
  // is entry 2.
  if (p.index != static_cast<int>(want)) at.where += " (table entry " + Num(p.index) + ")";
  if (!p.name.empty()) at.where += " \"" + SjisToUtf8(p.name) + "\"";
  if (!p.active()) at.where += " (sleeping)";
  if (fat.size() > 1) at.others = NameFatPartitions(fat);
  // Checked after at.where is complete, so the error can name the partition; substr(2) drops the
  // leading ", ".
  if (!p.problem.empty()) {
    return ImageError(at.where.substr(2) + ": " + p.problem);
  }
  // From sectors to bytes: a start of 136 with 256-byte sectors is byte 34816.
  at.start = p.start * (disk.sector_size() != 0 ? disk.sector_size() : 512);
  return Status();
}

Status ImageDrive::MountVolume(std::string_view file_name, const Placement& at) {
  SectorDisk& disk = *disk_;
  StatusOr<std::unique_ptr<FatVolume>> mounted =
      FatVolume::Mount(disk, at.start, disk.size() - at.start);
  if (!mounted.ok()) {
    // Builds one message from the partition, the mount error, the first container note and, when
    // there are several, the FAT partitions to choose from.
    std::string why =
        (at.where.empty() ? "" : at.where.substr(2) + ": ") + mounted.status().message();
    if (!disk.notes().empty()) why += " (the container passed over " + disk.notes()[0] + ")";
    if (!at.others.empty()) why += "; its FAT partitions: " + at.others;
    return ImageError(std::move(why));
  }
  std::shared_ptr<FatVolume> fat = std::move(*mounted);
  // at.where keeps its leading ", " here, which gives text such as "image a.hdi, partition 1,
  // FAT16, 1024-byte sectors". It has to be built before `fat` is moved from.
  description_ = std::string(ContainerName(disk.kind())) + " image " + ShownName(file_name) +
                 at.where + ", FAT" + Num(static_cast<std::uint64_t>(fat->fat_bits())) + ", " +
                 Num(fat->sector_size()) + "-byte sectors" +
                 (fat->has_bpb() ? "" : " (no BPB: layout of its media byte)");
  volume_ = std::move(fat);
  return Status();
}

// A binary search, which needs the entries sorted by the bytes of their names. The match is exact,
// so the name must come in the same case as the stored one.
const FatDirEntry* ImageDrive::Dir::Find(std::string_view dos_name) const {
  auto it =
      std::lower_bound(entries.begin(), entries.end(), dos_name,
                       [](const FatDirEntry& e, std::string_view n) { return e.name.view() < n; });
  return it != entries.end() && it->name == dos_name ? &*it : nullptr;
}

// Gives the directory that starts at `cluster`, reading it the first time. `path` serves the
// problem messages alone, and a directory already loaded ignores both `path` and `time`. The
// pointer holds until Refresh replaces the volume.
const ImageDrive::Dir* ImageDrive::Load(std::uint32_t cluster, std::uint32_t time,
                                        std::string_view path) {
  auto it = dirs_.find(cluster);
  if (it != dirs_.end()) return it->second.get();
  auto dir = std::make_unique<Dir>();
  dir->cluster = cluster;
  dir->time = time;
  FatDirListing l = volume_->ReadDir(cluster);
  dir->entries = std::move(l.entries);  // by name already
  // Kept for the run: without the room the list grew into while it was read (up to as much
  // again for a large directory).
  dir->entries.shrink_to_fit();
  for (const std::string& p : l.problems) {
    if (problems_.size() >= kMaxProblems) break;
    problems_.push_back(SjisToUtf8(path) + ": " + SjisToUtf8(p));
  }
  // l.skipped counts more entries than were described: 10 skipped with 8 problems listed adds "2
  // more entries passed over".
  if (l.skipped > l.problems.size() && problems_.size() < kMaxProblems) {
    problems_.push_back(SjisToUtf8(path) + ": " + Num(l.skipped - l.problems.size()) +
                        " more entries passed over");
  }
  return dirs_.emplace(cluster, std::move(dir)).first->second.get();
}

// Null when a component is missing or is a file; no components give the root. Names are matched
// exactly, so they must come in their stored form.
const ImageDrive::Dir* ImageDrive::FindDir(const std::vector<std::string_view>& comps) {
  std::string path = "\\";
  // The root has no entry of its own to take a time from, hence 0.
  const Dir* d = Load(0, 0, path);
  for (std::string_view c : comps) {
    const FatDirEntry* e = d->Find(c);
    if (e == nullptr || !e->dir()) return nullptr;
    // The root's path is already a backslash: the path grows from "\" to "\A" and then "\A\B".
    if (path.size() > 1) path += "\\";
    path += c;
    d = Load(e->cluster, e->time, path);
  }
  return d;
}

// Null stands both for a directory that does not exist and for a search without matches. Otherwise
// `first` gets the first match and the search returned goes on with the second. The matches are
// copied, so a later Refresh does not disturb a running search.
std::unique_ptr<DirSearch> ImageDrive::Find(const std::vector<std::string_view>& dir_comps,
                                            std::string_view pattern, std::uint8_t attr,
                                            FindEntry& first) {
  const Dir* d = FindDir(dir_comps);
  if (d == nullptr) return nullptr;
  DosPattern pat(pattern);
  bool dirs = (attr & kAttrDirectory) != 0;
  std::vector<FindEntry> items;
  auto dot = [&](std::string_view name) {
    FindEntry e;
    e.name = name;
    e.attr = kAttrDirectory;
    e.time = d->time;
    items.push_back(e);
  };
  // Made up here for directories below the root; both carry the time of the searched directory,
  // ".." too.
  if (dirs && !dir_comps.empty()) {
    if (pat.Matches(".")) dot(".");
    if (pat.Matches("..")) dot("..");
  }
  auto add = [&](const FatDirEntry& f) {
    if ((f.attr & 0x06) != 0) return;  // hidden and system entries are never found
    if (f.dir() && !dirs) return;
    FindEntry e;
    e.name = f.name.view();
    // Files are shown with the archive bit set whatever is stored; of the stored bits just
    // read-only gets through.
    e.attr = f.dir() ? kAttrDirectory
                     : static_cast<std::uint8_t>(kAttrArchive | (f.attr & kAttrReadOnly));
    e.time = f.time;
    e.size = f.size;
    items.push_back(e);
  };
  // A pattern that stands for one name is looked up directly instead of being compared with the
  // whole directory.
  std::optional<std::string> exact = pat.ExactName();
  if (exact) {
    if (!exact->empty()) {
      if (const FatDirEntry* f = d->Find(*exact)) add(*f);
    }
  } else {
    for (const FatDirEntry& f : d->entries) {
      if (pat.Matches(f.name.view())) add(f);
    }
  }
  if (items.empty()) return nullptr;
  auto search = std::make_unique<ImageSearch>(std::move(items));
  search->Next(first);
  return search;
}

StatusOr<std::unique_ptr<TextFile>> ImageDrive::OpenText(
    const std::vector<std::string_view>& comps) {
  if (comps.empty()) return DosFailure(kErrAccessDenied);  // the root is a directory
  std::vector<std::string_view> dir_comps(comps.begin(), comps.end() - 1);
  const Dir* d = FindDir(dir_comps);
  if (d == nullptr) return DosFailure(kErrPathNotFound);
  const FatDirEntry* e = d->Find(comps.back());
  if (e == nullptr) return DosFailure(kErrFileNotFound);
  if (e->dir()) return DosFailure(kErrAccessDenied);
  // Whether the file is UTF-8 needs all of it: a file that fits the buffer is read once; of a
  // longer one the first pass stops as soon as its bytes show it is not UTF-8.
  std::unique_ptr<VolumeReader> first = volume_->Open(*e);
  Utf8FileCheck check;
  bool failed = false;
  // Sized by the entry, so a short file takes no more memory than it needs. An empty file skips
  // the loop below.
  std::string head(std::min<std::size_t>(e->size, kTextBuffer), '\0');
  std::size_t len = 0;
  while (len < head.size()) {
    long n = first->Read(head.data() + len, head.size() - len);
    if (n <= 0) {
      // A read of 0 is an early end, not a fault: the head is cut to what came.
      failed = n < 0;
      break;
    }
    check.Feed(std::string_view(head.data() + len, static_cast<std::size_t>(n)));
    len += static_cast<std::size_t>(n);
  }
  head.resize(len);
  bool whole = e->size <= kTextBuffer;
  // The same reader goes on after the head. A 200000-byte file that is valid UTF-8 has 134464
  // bytes left to check, while one whose head already shows other bytes costs no more than those
  // 64 KiB.
  if (!failed && !whole) {
    if (!check.Invalid()) {
      std::string rest(kTextBuffer, '\0');
      while (!check.Invalid()) {
        long n = first->Read(rest.data(), rest.size());
        if (n < 0) failed = true;
        if (n <= 0) break;
        check.Feed(std::string_view(rest.data(), static_cast<std::size_t>(n)));
      }
    }
    head.clear();  // read again from the start
  }
  // The reader `first` ends with this call; for a long file ImageText opens another at the start,
  // once the encoding is known.
  return std::make_unique<ImageText>(disk_, volume_, *e, check.ConvertToSjis(), failed,
                                     std::move(head), whole);
}

StatusOr<std::unique_ptr<ByteFile>> ImageDrive::OpenBytes(
    const std::vector<std::string_view>& comps) {
  // Also keeps comps.end() - 1 below valid.
  if (comps.empty()) return DosFailure(kErrAccessDenied);
  const Dir* d = FindDir(std::vector<std::string_view>(comps.begin(), comps.end() - 1));
  if (d == nullptr) return DosFailure(kErrPathNotFound);
  const FatDirEntry* e = d->Find(comps.back());
  if (e == nullptr || e->dir())
    return DosFailure(e == nullptr ? kErrFileNotFound : kErrAccessDenied);
  return std::make_unique<ImageFileBytes>(disk_, volume_, *e);
}

// Succeeds when exactly e.size bytes could be read, which for an empty file means at once. After a
// failure `out` still has its full size, with zero bytes where nothing was read, and must not be
// used as the file's contents.
bool ImageDrive::ReadWhole(const FatDirEntry& e, std::string& out) {
  if (e.dir()) return false;
  out.assign(e.size, '\0');
  std::unique_ptr<VolumeReader> r = volume_->Open(e);
  std::size_t len = 0;
  while (len < out.size()) {
    long n = r->Read(out.data() + len, out.size() - len);
    // An end before the entry's size counts as failure here, unlike in OpenText, which takes what
    // there is.
    if (n <= 0) return false;
    len += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace qiv
