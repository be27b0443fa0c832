/*
 * Mounts a FAT12, FAT16 or FAT32 volume that starts at an offset of a disk image, and lists its
 * directories and reads its files. Mount takes the geometry from the BPB or, lacking one, from a
 * table of standard disks; both ways end in Layout, which sets the offsets, FAT width and cluster
 * count the later reads rely on. Directory reads, the FAT scan for free space and the file reader
 * follow the FAT through Next, which gives the bad-cluster mark for an entry it cannot read.
 * Damaged directory entries are counted and passed over, so the rest of the directory still lists.
 */
#include "platform/image/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "platform/dos_names.h"

namespace qiv {

namespace {

// Caps the messages about single entries in a listing; `skipped` goes on counting past it.
constexpr std::size_t kMaxProblems = 8;
// DOS keeps a directory below 65536 entries; a longer chain is junk.
constexpr std::uint64_t kMaxDirEntries = 65536;

// The standard layouts of disks whose boot sector has no BPB, known by their media byte and
// their size.
struct MediaLayout {
  std::uint8_t media;
  std::uint32_t bps, spt, heads, cylinders, spc, root_entries, fat_sectors;
};
// Order matters where a media byte occurs twice: F9h is tried as 1.2 MB (1228800 bytes) first, and
// a 737280-byte image fails that size test and falls through to the 720 KB row.
constexpr MediaLayout kMediaLayouts[] = {
    {0xFE, 1024, 8, 2, 77, 1, 192, 2},  // 2HD 1.23 MB
    {0xF9, 512, 15, 2, 80, 1, 224, 7},  // 2HD 1.2 MB
    {0xF0, 512, 18, 2, 80, 1, 224, 9},  // 1.44 MB
    {0xFB, 512, 8, 2, 80, 2, 112, 2},   // 2DD 640 KB
    {0xF9, 512, 9, 2, 80, 2, 112, 3},   // 2DD 720 KB
    {0xFF, 512, 8, 2, 40, 2, 112, 1},   // 2D 320 KB
};

// n & (n - 1) clears the lowest set bit, so 8 & 7 is 0 but 6 & 5 leaves 4. Zero would pass that
// test and is ruled out first, since Layout divides by the sectors per cluster.
bool PowerOfTwo(std::uint32_t n) {
  return n != 0 && (n & (n - 1)) == 0;
}
bool GoodBps(std::uint32_t n) {
  return n == 256 || n == 512 || n == 1024 || n == 2048;
}

std::string Num(std::uint64_t n) {
  return std::to_string(n);
}

}  // namespace

// Probes without mounting: true means only that Mount is worth trying, as the BPB's other fields
// are not checked here.
bool FatVolume::LooksLikeFat(SectorDisk& disk, std::uint64_t offset, std::uint64_t limit) {
  unsigned char b[64];
  if (limit < sizeof b || !disk.Read(offset, b, sizeof b)) return false;
  std::uint32_t bps = Le16(b + 11);
  bool jump = b[0] == 0xEB || b[0] == 0xE9;
  // The PC-98 hard-disk IPL also begins with a jump; "IPL1" at its offset 4 tells it apart.
  if (jump && std::memcmp(b + 4, "IPL1", 4) == 0) return false;
  // A jump and a plausible sector size are enough; without the jump, the media byte and a FAT
  // count of 1 or 2 must back the size up.
  if (GoodBps(bps) && (jump || (b[21] >= 0xF0 && (b[16] == 1 || b[16] == 2)))) return true;
  for (const MediaLayout& m : kMediaLayouts) {
    unsigned char f[3];
    std::uint64_t bytes = std::uint64_t{m.bps} * m.spt * m.heads * m.cylinders;
    // With no BPB the FAT is expected right after a single boot sector, so its first three bytes
    // lie one sector in: the media byte, then FFh FFh. The size test comes first, so a layout
    // larger than the volume is never read for.
    if (bytes <= limit && disk.Read(offset + m.bps, f, 3) && f[0] == m.media && f[1] == 0xFF &&
        f[2] == 0xFF) {
      return true;
    }
  }
  return false;
}

// The volume keeps a plain pointer to `disk`, which must outlive it and its readers. `limit` is
// the number of bytes from `offset` that the volume may take up.
StatusOr<std::unique_ptr<FatVolume>> FatVolume::Mount(SectorDisk& disk, std::uint64_t offset,
                                                      std::uint64_t limit) {
  std::unique_ptr<FatVolume> v(new FatVolume());
  v->disk_ = &disk;
  v->offset_ = offset;
  unsigned char boot[64];
  if (limit < sizeof boot || !disk.Read(offset, boot, sizeof boot)) {
    return ImageError("its volume is too short for a boot sector");
  }
  std::uint32_t bps = Le16(boot + 11);
  bool jump = boot[0] == 0xEB || boot[0] == 0xE9;
  bool bpb = GoodBps(bps) && (jump || (boot[21] >= 0xF0 && (boot[16] == 1 || boot[16] == 2)));
  if (Status s = bpb ? v->Validate(boot, limit) : v->MediaGeometry(limit); !s.ok()) return s;
  return v;
}

// Expects the 64 bytes Mount read, with the sector size already tested by GoodBps. The fields are
// stored first and judged after; whatever depends on several of them together is left to Layout.
Status FatVolume::Validate(const unsigned char* b, std::uint64_t limit) {
  has_bpb_ = true;
  bps_ = Le16(b + 11);
  spc_ = b[13];
  reserved_ = Le16(b + 14);
  fats_ = b[16];
  root_entries_ = Le16(b + 17);
  total_sectors_ = Le16(b + 19);
  media_ = b[21];
  fat_sectors_ = Le16(b + 22);
  // The 16-bit count at 13h is 0 when the volume needs the 32-bit one at 20h.
  if (total_sectors_ == 0) total_sectors_ = Le32(b + 32);
  if (!PowerOfTwo(spc_)) {
    return ImageError("its BPB gives " + Num(spc_) + " sectors per cluster");
  }
  if (reserved_ == 0) {
    return ImageError("its BPB gives 0 reserved sectors (the boot sector itself is one)");
  }
  if (fats_ != 1 && fats_ != 2) {
    return ImageError("its BPB gives " + Num(fats_) + " FATs (1 or 2 are read)");
  }
  // A FAT32 BPB is known by both 16-bit fields being 0. Its width must be set before Layout, which
  // otherwise chooses one from the cluster count.
  if (root_entries_ == 0 && fat_sectors_ == 0) {
    if (Status s = Fat32Fields(b); !s.ok()) return s;
  } else if (fat_sectors_ == 0) {
    return ImageError("its BPB gives 0 sectors per FAT (at 16h) but a root directory of " +
                      Num(root_entries_) + " entries; a FAT32 BPB gives 0 for both");
  }
  return Layout(limit);
}

// A FAT32 BPB: the FAT's size (32 bits) at 24h, the root directory's first cluster at 2Ch and
// the FS information sector at 30h.
Status FatVolume::Fat32Fields(const unsigned char* b) {
  fat_bits_ = 32;
  fat_sectors_ = Le32(b + 36);
  root_cluster_ = Le32(b + 44);
  fsinfo_ = Le16(b + 48);
  if (fat_sectors_ == 0) {
    return ImageError("its FAT32 BPB gives 0 sectors per FAT (at 24h)");
  }
  return Status();
}

// Takes the first row that fits the size and whose media byte begins the FAT. These disks get one
// reserved sector and two FATs, and then pass the same checks in Layout as a BPB does.
Status FatVolume::MediaGeometry(std::uint64_t limit) {
  for (const MediaLayout& m : kMediaLayouts) {
    std::uint64_t bytes = std::uint64_t{m.bps} * m.spt * m.heads * m.cylinders;
    unsigned char f[3];
    if (bytes > limit || !disk_->Read(offset_ + m.bps, f, 3) || f[0] != m.media || f[1] != 0xFF ||
        f[2] != 0xFF) {
      continue;
    }
    bps_ = m.bps;
    spc_ = m.spc;
    reserved_ = 1;
    fats_ = 2;
    root_entries_ = m.root_entries;
    fat_sectors_ = m.fat_sectors;
    total_sectors_ = std::uint64_t{m.spt} * m.heads * m.cylinders;
    media_ = m.media;
    return Layout(limit);
  }
  return ImageError("it holds no FAT boot sector and no FAT of a known disk format");
}

// Works out where each region lies. For the 1.44 MB row: the root's 224 * 32 bytes fill 14
// sectors, data begins at sector 1 + 2 * 9 + 14 = 33, and 2880 - 33 sectors at one per cluster
// make 2847 clusters, hence FAT12.
Status FatVolume::Layout(std::uint64_t limit) {
  const std::uint64_t root_sectors = (std::uint64_t{root_entries_} * 32 + bps_ - 1) / bps_;
  const std::uint64_t first_data = reserved_ + std::uint64_t{fats_} * fat_sectors_ + root_sectors;
  const std::uint64_t volume = total_sectors_ * bps_;
  if (volume > limit) {
    return ImageError("its BPB's total sector count (at 13h, or 20h when that is 0) is " +
                      Num(total_sectors_) + ": " + Num(volume) +
                      " bytes, but the image holds only " + Num(limit) +
                      " from the volume's start (truncated?)");
  }
  if (total_sectors_ <= first_data) {
    return ImageError("its BPB gives " + Num(total_sectors_) + " sectors, no room for data after " +
                      Num(first_data) + " sectors of boot sector, FAT and root directory");
  }
  const std::uint64_t clusters = (total_sectors_ - first_data) / spc_;
  // Clusters are numbered from 2, so the largest count allowed ends at 0FFFFFF6h, just below the
  // bad-cluster mark 0FFFFFF7h.
  if (clusters == 0 || clusters > 0x0FFFFFF5) {
    return ImageError("its volume has room for " + Num(clusters) + " clusters (1 to 268435445)");
  }
  clusters_ = static_cast<std::uint32_t>(clusters);
  // The width follows from the cluster count alone, except that a FAT32 BPB keeps its 32 bits
  // however few clusters it has.
  if (fat_bits_ != 32) fat_bits_ = clusters_ < 4085 ? 12 : clusters_ < 65525 ? 16 : 32;
  if (fat_bits_ == 32 && root_entries_ != 0) {
    return ImageError("its " + Num(clusters_) + " clusters need FAT32, but its BPB is a FAT16 one");
  }
  end_mark_ = fat_bits_ == 12 ? 0xFF8 : fat_bits_ == 16 ? 0xFFF8 : 0x0FFFFFF8;
  cluster_bytes_ = spc_ * bps_;
  if (cluster_bytes_ > 256 * 1024) {
    return ImageError("its clusters of " + Num(cluster_bytes_) + " bytes are larger than 256 KiB");
  }
  // Entries 0 and 1 belong to no cluster, hence the + 2, and half bytes round up: 2849 entries of
  // 12 bits take 4274 bytes. This is the part of the FAT in use, which may be less than its
  // sectors hold.
  fat_bytes_ = (std::uint64_t{clusters_ + 2} * fat_bits_ + 7) / 8;
  if (std::uint64_t{fat_sectors_} * bps_ < fat_bytes_) {
    return ImageError("its FAT of " + Num(fat_sectors_) + " sectors is too small for " +
                      Num(clusters_) + " clusters");
  }
  fat_at_ = offset_ + std::uint64_t{reserved_} * bps_;
  root_at_ = offset_ + (reserved_ + std::uint64_t{fats_} * fat_sectors_) * bps_;
  data_at_ = offset_ + first_data * bps_;
  if (fat_bits_ == 32) {
    if (!InRange(root_cluster_)) {
      return ImageError("its root directory's cluster (at 2Ch) is " + Num(root_cluster_) +
                        "; valid: 2 to " + Num(clusters_ + 1));
    }
    // A FAT32 table can be large, so it is not loaded here as the smaller ones are: Next32 fetches
    // 16 KiB blocks into these 64 slots, at most 1 MiB in all.
    fat_blocks_.resize(64);
    return Status();
  }
  fat_.resize(static_cast<std::size_t>(fat_bytes_));
  if (!disk_->Read(fat_at_, fat_.data(), fat_.size())) {
    return ImageError("its FAT cannot be read");
  }
  return Status();
}

// The FAT entry of cluster `c`: the next cluster, 0 for a free one, or a mark. An entry outside
// the table gives the bad-cluster mark, which is neither free nor a valid cluster number, so chain
// walks stop there.
std::uint32_t FatVolume::Next(std::uint32_t c) {
  if (fat_bits_ == 32) return Next32(c);
  if (fat_bits_ == 16) {
    std::size_t at = std::size_t{c} * 2;
    return at + 1 < fat_.size() ? Le16(&fat_[at]) : 0xFFF7;
  }
  // Two 12-bit entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits of
  // the word there; cluster 5 starts at byte 7 and takes the high 12.
  std::size_t at = std::size_t{c} + c / 2;
  if (at + 1 >= fat_.size()) return 0xFF7;
  std::uint32_t v = Le16(&fat_[at]);
  return (c & 1) != 0 ? v >> 4 : v & 0xFFF;
}

std::uint32_t FatVolume::Next32(std::uint32_t c) {
  constexpr std::uint64_t kBlock = 16 * 1024;
  const std::uint64_t at = std::uint64_t{c} * 4;
  if (at + 4 > fat_bytes_) return 0x0FFFFFF7;
  const std::uint64_t index = at / kBlock;
  // Each block has one possible slot, so blocks 64 apart displace each other. Cluster 5000 has its
  // entry at byte 20000: block 1, offset 3616. Entries are 4 bytes and aligned, so none spans two
  // blocks.
  FatBlock& b = fat_blocks_[static_cast<std::size_t>(index % fat_blocks_.size())];
  if (b.index != index) {
    b.bytes.resize(static_cast<std::size_t>(std::min(kBlock, fat_bytes_ - index * kBlock)));
    // The slot is marked empty before the read, so that after a failure its half-filled bytes are
    // not taken for the old block or the new one.
    b.index = ~std::uint64_t{0};
    if (!disk_->Read(fat_at_ + index * kBlock, b.bytes.data(), b.bytes.size())) return 0x0FFFFFF7;
    b.index = index;
  }
  // The top four bits of a FAT32 entry are not part of the cluster number.
  return Le32(&b.bytes[static_cast<std::size_t>(at % kBlock)]) & 0x0FFFFFFF;
}

namespace {

// Tells a cluster chain that runs in a loop, in constant memory (Brent's method): the walk
// remembers one cluster and moves it on at each power of two.
class LoopCheck {
 public:
  explicit LoopCheck(std::uint32_t first) : mark_(first) {}
  // False when `c`, the next cluster of the chain, closes a loop.
  bool Step(std::uint32_t c) {
    // For the chain 2, 3, 4, 3 the mark moves from 2 to 3 on the first step, 4 passes, and the
    // second 3 meets the mark. A loop may be walked more than once before it is told, but it is
    // always told.
    if (c == mark_) return false;
    if (++steps_ == power_) {
      mark_ = c;
      power_ *= 2;
      steps_ = 0;
    }
    return true;
  }

 private:
  std::uint32_t mark_;
  std::uint64_t power_ = 1, steps_ = 0;
};

}  // namespace

// Whether `needed` clusters can be followed from `first`, each inside the volume and without a
// loop. The entry of the last one is not looked at, so a chain that is longer than the file, or
// lacks its end mark, still holds.
bool FatVolume::ChainHolds(std::uint32_t first, std::uint64_t needed) {
  if (needed > clusters_) return false;
  LoopCheck loop(first);
  std::uint32_t c = first;
  for (std::uint64_t i = 0; i < needed; ++i) {
    if (!InRange(c)) return false;
    if (i + 1 < needed) {
      c = Next(c);
      if (!loop.Step(c)) return false;
    }
  }
  return true;
}

// Adds the usable entries among `n` bytes to `out`. False means the end mark was met and the
// caller must read no further; true means the directory may go on in the next piece.
bool FatVolume::ParseEntries(const unsigned char* p, std::size_t n, FatDirListing& out) {
  auto skip = [&out](std::string why) {
    ++out.skipped;
    if (out.problems.size() < kMaxProblems) out.problems.push_back(std::move(why));
  };
  for (std::size_t at = 0; at + 32 <= n; at += 32) {
    const unsigned char* e = p + at;
    if (e[0] == 0x00) return false;  // the end of the directory
    if (e[0] == 0xE5) continue;      // deleted
    std::uint8_t attr = e[11];
    if (attr == 0x0F || (attr & 0x08) != 0) continue;  // long-name piece or volume label
    if (e[0] == '.') continue;                         // "." and "..": given by the search itself
    char raw[11];
    std::memcpy(raw, e, 11);
    // A name that really begins with E5h, a Shift-JIS lead byte, is stored with 05h there, because
    // E5h marks a deleted entry.
    if (static_cast<unsigned char>(raw[0]) == 0x05) raw[0] = static_cast<char>(0xE5);
    std::size_t base = 8;
    while (base > 0 && raw[base - 1] == ' ') --base;
    std::size_t ext = 3;
    while (ext > 0 && raw[8 + ext - 1] == ' ') --ext;
    std::string name(raw, base);
    if (ext > 0) {
      name.push_back('.');
      name.append(raw + 8, ext);
    }
    // A copy for the messages only, with control characters replaced; the checks and the entry use
    // `name`.
    std::string shown;
    for (char c : name) {
      shown.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    }
    if (!IsValidDosName(name)) {
      skip("\"" + shown + "\": not a valid DOS name");
      continue;
    }
    FatDirEntry d;
    d.name.Assign(DosUpper(name));
    d.attr = attr & 0x37;
    d.time = (std::uint32_t{Le16(e + 24)} << 16) | Le16(e + 22);
    d.size = Le32(e + 28);
    d.cluster = Le16(e + 26);
    // The high half of the cluster number is taken only on FAT32; on the narrower FATs the word at
    // 14h is ignored.
    if (fat_bits_ == 32) d.cluster |= std::uint32_t{Le16(e + 20)} << 16;
    if (d.dir()) {
      d.size = 0;
      // This also keeps out a directory with cluster 0, which ReadDir would take for the root.
      if (!InRange(d.cluster)) {
        skip(shown + ": directory at cluster " + Num(d.cluster) + ", outside the volume");
        continue;
      }
    } else if (d.size > 0) {
      // Rounded up to whole clusters: 3000 bytes in clusters of 1024 need 3. An empty file has no
      // chain to check, and its cluster is kept as stored.
      std::uint64_t needed = (std::uint64_t{d.size} + cluster_bytes_ - 1) / cluster_bytes_;
      if (!ChainHolds(d.cluster, needed)) {
        skip(shown + ": its " + Num(d.size) + " bytes have no whole cluster chain");
        continue;
      }
    }
    out.entries.push_back(std::move(d));
  }
  return true;
}

FatDirListing FatVolume::ReadDir(std::uint32_t cluster) {
  FatDirListing out = ReadEntries(cluster);
  // By name; of two entries of one name the first stored stays.
  std::stable_sort(
      out.entries.begin(), out.entries.end(),
      [](const FatDirEntry& a, const FatDirEntry& b) { return a.name.view() < b.name.view(); });
  auto dup = std::adjacent_find(
      out.entries.begin(), out.entries.end(),
      [](const FatDirEntry& a, const FatDirEntry& b) { return a.name == b.name; });
  if (dup != out.entries.end()) {
    std::vector<FatDirEntry> kept;
    kept.reserve(out.entries.size());
    for (FatDirEntry& e : out.entries) {
      if (!kept.empty() && kept.back().name == e.name) {
        ++out.skipped;
        if (out.problems.size() < kMaxProblems) {
          out.problems.push_back(e.name.str() + ": a second entry of that name");
        }
        continue;
      }
      kept.push_back(std::move(e));
    }
    out.entries = std::move(kept);
  }
  return out;
}

// Entries in stored order. A fault ends the reading but keeps what was parsed before it; its
// message is added even when the list already has kMaxProblems.
FatDirListing FatVolume::ReadEntries(std::uint32_t cluster) {
  FatDirListing out;
  if (cluster == 0 && fat_bits_ == 32) cluster = root_cluster_;
  if (cluster == 0) {
    // The root: a fixed region, read a piece at a time up to its end mark.
    std::uint64_t bytes = std::uint64_t{root_entries_} * 32;
    // 8192 is a multiple of 32, so no entry is split between two pieces. With no root entries the
    // buffer is empty and the loop does not run.
    std::vector<unsigned char> buf(std::min<std::uint64_t>(bytes, 8192));
    for (std::uint64_t at = 0; at < bytes; at += buf.size()) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), bytes - at));
      if (!disk_->Read(root_at_ + at, buf.data(), n)) {
        out.problems.push_back("the root directory cannot be read");
        ++out.skipped;
        break;
      }
      if (!ParseEntries(buf.data(), n, out)) break;
    }
    return out;
  }
  std::vector<unsigned char> buf(cluster_bytes_);
  // 2 MiB worth of clusters: 2048 steps for clusters of 1024 bytes. It bounds a long chain that
  // never repeats, which the loop check would let through.
  const std::uint64_t max_steps = kMaxDirEntries * 32 / cluster_bytes_;
  LoopCheck loop(cluster);
  std::uint32_t c = cluster;
  for (std::uint64_t step = 0;; ++step) {
    if (!InRange(c)) {
      out.problems.push_back("its cluster chain leaves the volume (cluster " + Num(c) + ")");
      ++out.skipped;
      break;
    }
    if (step >= max_steps) {
      out.problems.push_back("it holds more than " + Num(kMaxDirEntries) + " entries");
      ++out.skipped;
      break;
    }
    if (!disk_->Read(ClusterOffset(c), buf.data(), buf.size())) {
      out.problems.push_back("cluster " + Num(c) + " cannot be read");
      ++out.skipped;
      break;
    }
    if (!ParseEntries(buf.data(), buf.size(), out)) break;
    // A free or unreadable link is not an end mark, so it becomes `c` and is reported by the range
    // test on the next round.
    std::uint32_t next = Next(c);
    if (IsEnd(next)) break;
    if (!loop.Step(next)) {
      out.problems.push_back("its cluster chain runs in a loop");
      ++out.skipped;
      break;
    }
    c = next;
  }
  return out;
}

// The free count of the FS information sector ("RRaA" ... "rrAa", the count at 1E8h), where it
// is there and possible; else -1.
std::int64_t FatVolume::Fat32Free() {
  unsigned char s[512];
  if (fsinfo_ == 0 || fsinfo_ >= reserved_ ||
      !disk_->Read(offset_ + std::uint64_t{fsinfo_} * bps_, s, sizeof s) || Le32(s) != 0x41615252 ||
      Le32(s + 484) != 0x61417272) {
    return -1;
  }
  const std::uint32_t n = Le32(s + 488);
  // A count above the number of clusters, such as FFFFFFFFh for "not known", is refused, and
  // FreeBytes then counts for itself.
  return n <= clusters_ ? std::int64_t{n} * cluster_bytes_ : -1;
}

// A negative `free_` means not yet known; the result is kept, so the FAT is scanned at most once.
// Entries that cannot be read come back as bad clusters and so do not count as free.
std::int64_t FatVolume::FreeBytes() {
  if (free_ < 0 && fat_bits_ == 32) free_ = Fat32Free();
  if (free_ < 0) {
    std::int64_t n = 0;
    for (std::uint32_t c = 2; c < clusters_ + 2; ++c) {
      if (Next(c) == 0) ++n;
    }
    free_ = n * cluster_bytes_;
  }
  return free_;
}

long FatVolume::Reader::Read(char* buf, std::size_t n) {
  if (pos_ >= size_) return 0;
  const std::uint32_t cb = v_->cluster_bytes_;
  std::size_t done = 0;
  while (done < n && pos_ < size_) {
    std::uint64_t within = pos_ % cb;
    // The chain is moved on only when bytes of the next cluster are wanted, so the link after the
    // file's last cluster is never followed. With 1024-byte clusters, a 1500-byte file read with n
    // = 4096 gives 1024 bytes, then one step and 476 more.
    if (within == 0 && pos_ > 0) {
      cluster_ = v_->Next(cluster_);
    }
    // A fault gives -1 even when earlier clusters of the same call were already copied into `buf`.
    if (!v_->InRange(cluster_)) return -1;
    std::size_t k =
        static_cast<std::size_t>(std::min<std::uint64_t>({n - done, cb - within, size_ - pos_}));
    if (!v_->disk_->Read(v_->ClusterOffset(cluster_) + within, buf + done, k)) return -1;
    done += k;
    pos_ += k;
  }
  return static_cast<long>(done);
}

}  // namespace qiv
