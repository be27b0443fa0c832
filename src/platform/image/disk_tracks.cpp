#include "platform/image/disk_tracks.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace qiv {

namespace {

std::string Num(std::uint64_t n) {
  return std::to_string(n);
}

std::string Hex(std::uint64_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  do {
    s.insert(s.begin(), kDigits[n % 16]);
    n /= 16;
  } while (n != 0);
  return s + "h";
}

// One sector as its track stores it: its ID and where its data is in the file.
struct TrackSector {
  std::uint8_t c = 0, h = 0, r = 0;
  std::uint32_t size = 0;
  std::uint64_t data = 0;
};
using Tracks = std::vector<std::vector<TrackSector>>;  // by track: cylinder * heads + head

std::string SectorName(const TrackSector& s) {
  return "C" + Num(s.c) + " H" + Num(s.h) + " R" + Num(s.r);
}

// The most frequent value (the smallest of equals); 0 for none.
std::uint32_t Mode(const std::map<std::uint32_t, std::size_t>& counts) {
  std::uint32_t best = 0;
  std::size_t n = 0;
  for (const auto& [v, k] : counts) {
    if (k > n) {
      best = v;
      n = k;
    }
  }
  return best;
}

// Places a track's sectors of the disk's size into its `spt` slots: by sector number where the
// numbers run from 1 to spt, else in the order of their numbers. Others (a protection track's
// odd sectors) are passed over.
void PlaceTrack(SectorDisk& d, std::size_t t, std::vector<TrackSector> v, std::uint32_t ss,
                std::uint32_t spt, std::uint64_t* slots) {
  std::erase_if(v, [ss](const TrackSector& s) { return s.size != ss; });
  std::stable_sort(v.begin(), v.end(),
                   [](const TrackSector& a, const TrackSector& b) { return a.r < b.r; });
  const bool numbered = std::all_of(v.begin(), v.end(),
                                    [spt](const TrackSector& s) { return s.r >= 1 && s.r <= spt; });
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0 && v[k].r == v[k - 1].r) {
      d.AddNote("track " + Num(t) + ": sector " + SectorName(v[k]) +
                " appears twice; the first is read");
      continue;
    }
    const std::size_t slot = numbered ? v[k].r - 1u : k;
    if (slot < spt) slots[slot] = v[k].data;
  }
}

// The disk's sectors in order: their size and count per track are those most of its sectors
// and tracks have.
Status BuildMap(SectorDisk& d, ContainerKind kind, const Tracks& tracks, std::uint32_t heads) {
  std::map<std::uint32_t, std::size_t> sizes, counts;
  for (const auto& t : tracks) {
    for (const TrackSector& s : t) ++sizes[s.size];
  }
  const std::uint32_t ss = Mode(sizes);
  std::size_t last = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    const auto n = std::count_if(tracks[t].begin(), tracks[t].end(),
                                 [ss](const TrackSector& s) { return s.size == ss; });
    if (n > 0) ++counts[static_cast<std::uint32_t>(n)];
    if (!tracks[t].empty()) last = t;  // an odd last track still counts: its slots are missing
  }
  const std::uint32_t spt = Mode(counts);
  if (ss == 0 || spt == 0) {
    return ImageError("it holds no sectors");
  }
  std::vector<std::uint64_t> at((last + 1) * spt, 0);
  for (std::size_t t = 0; t <= last; ++t) PlaceTrack(d, t, tracks[t], ss, spt, &at[t * spt]);
  d.SetSectorMap(kind, std::move(at), ss, heads, spt);
  return Status();
}

bool ReadAt(ImageBytes& f, std::uint64_t at, void* buf, std::size_t n) {
  return at + n <= f.Size() && f.Read(at, buf, n);
}

// ---- D88: a 2B0h-byte header (name, write protection at 1Ah, media type at 1Bh, disk size at
// 1Ch, 164 track offsets at 20h), then tracks of sectors, each after a 16-byte ID (C, H, R, N,
// the track's sector count at +4, the data size at +0Eh).

constexpr std::uint64_t kD88Table = 0x20;
constexpr std::uint64_t kD88Header = 0x2B0;
constexpr std::size_t kD88Tracks = 164;

struct D88Disk {
  std::uint64_t base = 0, size = 0;
  std::uint8_t type = 0;
  std::vector<std::uint32_t> offsets;  // by track, from the disk's start; 0: none
};

bool D88TypeKnown(std::uint8_t type) {
  return type == 0x00 || type == 0x10 || type == 0x20 || type == 0x30 || type == 0x40;
}

// The header of the disk at `base`, or the reason it is none.
Status ReadD88Header(ImageBytes& f, std::uint64_t base, D88Disk& out) {
  unsigned char h[kD88Header];
  const std::uint64_t room = f.Size() - base;
  if (room < kD88Table + 4 || !ReadAt(f, base, h, std::min<std::uint64_t>(room, kD88Header))) {
    return ImageError("the file is shorter than a D88 header");
  }
  out.base = base;
  out.type = h[0x1B];
  out.size = Le32(h + 0x1C);
  if (out.size < kD88Table + 4 || out.size > room) {
    return ImageError("its header's disk size (at 1Ch) is " + Num(out.size) +
                      "; valid: " + Num(kD88Table + 4) + " to the " + Num(room) +
                      " bytes the file holds from there");
  }
  const std::size_t n = static_cast<std::size_t>(
      std::min<std::uint64_t>(kD88Tracks, (std::min(out.size, room) - kD88Table) / 4));
  for (std::size_t t = 0; t < n; ++t) out.offsets.push_back(Le32(h + kD88Table + 4 * t));
  return Status();
}

// Where the track data may start: after the table, which ends where the first track begins
// (some images hold fewer than 164 entries).
Status D88TableEnd(const D88Disk& disk, std::uint64_t* end) {
  std::uint64_t first = UINT64_MAX;
  std::size_t used = 0;
  for (std::uint32_t o : disk.offsets) {
    if (o != 0) first = std::min<std::uint64_t>(first, o), ++used;
  }
  if (used == 0) {
    return ImageError("its track table (at 20h) is all zeros: it holds no tracks");
  }
  if (first < kD88Table + 4) {
    return ImageError("its track table's first offset is " + Num(first) +
                      ", inside the header; valid: " + Num(kD88Header) + " (" + Hex(kD88Header) +
                      ") up to the disk size " + Num(disk.size));
  }
  const bool all_same = std::all_of(disk.offsets.begin(), disk.offsets.end(),
                                    [first](std::uint32_t o) { return o == 0 || o == first; });
  if (used > 1 && all_same) {
    return ImageError("all " + Num(used) + " entries of its track table give the offset " +
                      Num(first) + "; each track has an offset of its own");
  }
  *end = std::min<std::uint64_t>(first, kD88Header);
  return Status();
}

// The sectors of one track, read from `at` up to `end` (the next track or the disk's end). The
// sector count of the first ID is used where it is sane; a count the track cannot hold (1000h
// from a known broken converter) gives way to the sectors actually there.
void ReadD88Track(ImageBytes& f, SectorDisk& d, std::size_t t, std::uint64_t at, std::uint64_t end,
                  std::vector<TrackSector>& out) {
  std::size_t count = 0;
  for (std::size_t k = 0; k < 255 && at + 16 <= end; ++k) {
    unsigned char s[16];
    if (!f.Read(at, s, 16)) break;
    if (k == 0) count = Le16(s + 4);
    TrackSector sec{s[0], s[1], s[2], Le16(s + 14), at + 16};
    if (sec.size == 0 || sec.size > end - at - 16) {
      d.AddNote("track " + Num(t) + ": sector " + SectorName(sec) +
                ": its data size (at +0Eh of its ID) is " + Num(sec.size) + "; valid: 1 to the " +
                Num(end - at - 16) + " bytes left in the track");
      break;
    }
    out.push_back(sec);
    at += 16 + sec.size;
    if (count >= 1 && count <= 255 && k + 1 == count) break;
  }
}

Status ReadD88Tracks(ImageBytes& f, SectorDisk& d, const D88Disk& disk, Tracks& tracks) {
  std::uint64_t table_end = 0;
  if (Status s = D88TableEnd(disk, &table_end); !s.ok()) return s;
  std::vector<std::uint64_t> starts;
  for (std::uint32_t o : disk.offsets) {
    if (o != 0) starts.push_back(o);
  }
  starts.push_back(disk.size);
  std::sort(starts.begin(), starts.end());
  // A shorter table holds as many entries as fit before the first track.
  const std::size_t entries = std::min<std::size_t>(
      disk.offsets.size(), static_cast<std::size_t>((table_end - kD88Table) / 4));
  tracks.assign(entries, {});
  for (std::size_t t = 0; t < entries; ++t) {
    const std::uint64_t o = disk.offsets[t];
    if (o == 0) continue;
    if (o < table_end || o >= disk.size) {
      d.AddNote("track " + Num(t) + ": its offset in the track table (at " +
                Hex(kD88Table + 4 * t) + ") is " + Num(o) + "; valid: " + Num(table_end) + " to " +
                Num(disk.size - 1));
      continue;
    }
    const std::uint64_t end = *std::upper_bound(starts.begin(), starts.end(), o);
    ReadD88Track(f, d, t, disk.base + o, disk.base + std::min(end, disk.size), tracks[t]);
  }
  return Status();
}

}  // namespace

bool SniffD88(const ImageHead& h) {
  if (h.bytes.size() < kD88Header) return false;
  const unsigned char* b = h.bytes.data();
  const std::uint64_t size = Le32(b + 0x1C);
  const std::uint32_t first = Le32(b + kD88Table);
  return D88TypeKnown(b[0x1B]) && size >= kD88Header && size <= h.size && first >= kD88Table + 4 &&
         first < size;
}

Status OpenD88(SectorDisk& d, const ImageHead&, int disk) {
  ImageBytes& f = d.file();
  // Disks laid end to end (several .d88 files joined): each one a drive of its own.
  std::vector<D88Disk> disks;
  constexpr std::size_t kMaxDisks = 255;
  for (std::uint64_t base = 0; base < f.Size() && disks.size() < kMaxDisks;) {
    D88Disk one;
    if (Status s = ReadD88Header(f, base, one); !s.ok()) {
      if (disks.empty()) return s;
      break;
    }
    if (!disks.empty() && !D88TypeKnown(one.type)) break;  // bytes after the last disk
    base += one.size;
    disks.push_back(std::move(one));
  }
  const std::size_t want = disk <= 1 ? 0 : static_cast<std::size_t>(disk - 1);
  if (want >= disks.size()) {
    return ImageError(disks.size() == 1
                          ? "a floppy image has no partition " + Num(want + 1)
                          : "it holds " + Num(disks.size()) + " disks, not " + Num(want + 1));
  }
  Tracks tracks;
  if (Status s = ReadD88Tracks(f, d, disks[want], tracks); !s.ok()) return s;
  const std::uint32_t heads = disks[want].type == 0x30 || disks[want].type == 0x40 ? 1 : 2;
  if (Status s = BuildMap(d, ContainerKind::kD88, tracks, heads); !s.ok()) return s;
  d.set_disks(static_cast<int>(disks.size()), static_cast<int>(want) + 1);
  return Status();
}

// ---- NFD (T98-Next). r0: "T98FDDIMAGE.R0", the header size at 110h, and at 120h the IDs of 26
// sectors for each of 163 tracks (16 bytes each: C, H, R, N, ...; C = FFh for none), the data
// of the sectors following in that order. r1: "T98FDDIMAGE.R1", the header size at 110h and 164
// track offsets at 120h; at each a count of sector IDs and of special reads (16 bytes), the
// sector IDs (+0Ah: retries, each a further copy of the data), then the special reads (+0Ah:
// their data length); the data of every track in turn after the header.

namespace {

constexpr std::size_t kNfdTracks0 = 163, kNfdSectors0 = 26, kNfdTracks1 = 164;

bool NfdSize(std::uint8_t n, std::uint32_t* size) {
  if (n > 6) return false;
  *size = 128u << n;
  return true;
}

Status ReadNfd0(SectorDisk& d, std::uint64_t ptr, Tracks& tracks) {
  std::vector<unsigned char> ids(kNfdTracks0 * kNfdSectors0 * 16);
  if (!ReadAt(d.file(), 0x120, ids.data(), ids.size())) {
    return ImageError("the file is shorter than an NFD r0 header");
  }
  tracks.assign(kNfdTracks0, {});
  for (std::size_t i = 0; i < kNfdTracks0 * kNfdSectors0; ++i) {
    const unsigned char* s = &ids[i * 16];
    if (s[0] == 0xFF) continue;
    TrackSector sec{s[0], s[1], s[2], 0, ptr};
    if (!NfdSize(s[3], &sec.size)) {
      d.AddNote("track " + Num(i / kNfdSectors0) + ": sector " + SectorName(sec) +
                ": its size code N (at +3) is " + Num(s[3]) +
                "; valid: 0 to 6; the sectors after it are not read");
      break;
    }
    ptr += sec.size;
    if (ptr <= d.file().Size()) tracks[i / kNfdSectors0].push_back(sec);
  }
  return Status();
}

void ReadNfd1Track(SectorDisk& d, std::size_t t, std::uint64_t at, std::uint64_t* ptr,
                   std::vector<TrackSector>& out, bool* ok) {
  unsigned char head[16];
  if (!ReadAt(d.file(), at, head, 16)) return d.AddNote("track " + Num(t) + ": past the file");
  const std::uint32_t sectors = Le16(head), diags = Le16(head + 2);
  if (sectors > 255 || diags > 255) {
    *ok = false;  // where the later tracks' data lies is not known then
    return d.AddNote("track " + Num(t) + ": its ID counts (at the track's offset) are " +
                     Num(sectors) + " sectors and " + Num(diags) +
                     " special reads; valid: 0 to 255 each");
  }
  for (std::uint32_t k = 0; k < sectors + diags; ++k) {
    unsigned char s[16];
    if (!ReadAt(d.file(), at + 16 + 16 * k, s, 16)) {
      *ok = false;
      return d.AddNote("track " + Num(t) + ": its IDs run past the file");
    }
    if (k >= sectors) {  // a special read: its data is passed over
      *ptr += std::uint64_t{Le32(s + 10)} * (1u + s[9]);
      continue;
    }
    TrackSector sec{s[0], s[1], s[2], 0, *ptr};
    if (!NfdSize(s[3], &sec.size)) {
      *ok = false;
      return d.AddNote("track " + Num(t) + ": sector " + SectorName(sec) +
                       ": its size code N (at +3) is " + Num(s[3]) + "; valid: 0 to 6");
    }
    *ptr += std::uint64_t{sec.size} * (1u + s[10]);
    if (*ptr <= d.file().Size()) out.push_back(sec);
  }
}

Status ReadNfd1(SectorDisk& d, const ImageHead& h, std::uint64_t ptr, Tracks& tracks) {
  if (h.bytes.size() < 0x120 + 4 * kNfdTracks1) {
    return ImageError("the file is shorter than an NFD r1 header");
  }
  tracks.assign(kNfdTracks1, {});
  bool ok = true;
  for (std::size_t t = 0; t < kNfdTracks1 && ok; ++t) {
    const std::uint32_t at = Le32(h.bytes.data() + 0x120 + 4 * t);
    if (at != 0) ReadNfd1Track(d, t, at, &ptr, tracks[t], &ok);
  }
  return Status();
}

}  // namespace

bool SniffNfd(const ImageHead& h) {
  return h.bytes.size() >= 0x120 && (std::memcmp(h.bytes.data(), "T98FDDIMAGE.R0", 15) == 0 ||
                                     std::memcmp(h.bytes.data(), "T98FDDIMAGE.R1", 15) == 0);
}

Status OpenNfd(SectorDisk& d, const ImageHead& h, int disk) {
  if (!SniffNfd(h)) {
    return ImageError("it lacks the NFD signature \"T98FDDIMAGE.R0\" or \"T98FDDIMAGE.R1\"");
  }
  if (disk > 1) return ImageError("a floppy image has no partition " + Num(disk));
  const std::uint32_t header = Le32(h.bytes.data() + 0x110);
  if (header < 0x120 || header > h.size) {
    return ImageError("its header size (at 110h) is " + Num(header) +
                      "; valid: 288 to the file's " + Num(h.size) + " bytes");
  }
  Tracks tracks;
  const bool r1 = h.bytes[13] == '1';
  if (Status s = r1 ? ReadNfd1(d, h, header, tracks) : ReadNfd0(d, header, tracks); !s.ok()) {
    return s;
  }
  const std::uint32_t heads = h.bytes[0x115] == 1 ? 1 : 2;
  return BuildMap(d, ContainerKind::kNfd, tracks, heads);
}

// ---- DCP and DCU: a media type, a map of the 160 tracks stored (1 each), and a flag for "all
// tracks stored" (A2h bytes), then the stored tracks in order. A track not stored reads as
// E5h, as a freshly formatted one.

namespace {

constexpr std::size_t kDcpHeader = 0xA2, kDcpTracks = 160;

struct DcpMedia {
  std::uint8_t type;
  std::uint32_t tracks, spt, ss;
};
constexpr DcpMedia kDcpMedia[] = {
    {0x01, 154, 8, 1024}, {0x02, 160, 15, 512}, {0x03, 160, 18, 512},
    {0x04, 160, 8, 512},  {0x05, 160, 9, 512},  {0x08, 154, 9, 1024},
};

const DcpMedia* DcpMediaOf(std::uint8_t type) {
  for (const DcpMedia& m : kDcpMedia) {
    if (m.type == type) return &m;
  }
  return nullptr;
}

// The bytes a DCP file of this header holds.
std::uint64_t DcpBytes(const unsigned char* b, const DcpMedia& m) {
  std::uint64_t n = 0;
  for (std::size_t t = 0; t < m.tracks; ++t) n += (b[161] == 1 || b[1 + t] == 1) ? 1 : 0;
  return kDcpHeader + n * m.spt * m.ss;
}

}  // namespace

bool SniffDcp(const ImageHead& h) {
  if (h.bytes.size() < kDcpHeader) return false;
  const DcpMedia* m = DcpMediaOf(h.bytes[0]);
  return m != nullptr && DcpBytes(h.bytes.data(), *m) == h.size;
}

Status OpenDcp(SectorDisk& d, const ImageHead& h, int disk) {
  if (h.bytes.size() < kDcpHeader) {
    return ImageError("the file is shorter than a DCP header (162 bytes)");
  }
  const unsigned char* b = h.bytes.data();
  const DcpMedia* m = DcpMediaOf(b[0]);
  if (m == nullptr) {
    return ImageError("its media type (at 0) is " + Hex(b[0]) +
                      "; read are the DOS types 01h, 02h, 03h, 04h, 05h and 08h");
  }
  if (disk > 1) return ImageError("a floppy image has no partition " + Num(disk));
  if (DcpBytes(b, *m) > h.size) {
    return ImageError("its track map promises " + Num(DcpBytes(b, *m)) +
                      " bytes, but the file holds " + Num(h.size) + " (truncated?)");
  }
  std::vector<std::uint64_t> at(std::size_t{m->tracks} * m->spt, SectorDisk::kFilled);
  std::uint64_t ptr = kDcpHeader;
  for (std::size_t t = 0; t < m->tracks && t < kDcpTracks; ++t) {
    if (b[161] != 1 && b[1 + t] != 1) continue;
    for (std::size_t s = 0; s < m->spt; ++s, ptr += m->ss) at[t * m->spt + s] = ptr;
  }
  d.SetSectorMap(ContainerKind::kDcp, std::move(at), m->ss, 2, m->spt);
  return Status();
}

}  // namespace qiv
