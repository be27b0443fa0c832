#include "platform/image/pc98_partitions.h"

#include <algorithm>

namespace qiv {

namespace {

std::string Num(std::uint64_t n) {
  return std::to_string(n);
}

// Where the table is: the sector after the IPL, or, on a disk of 256-byte sectors whose IPL
// fills two of them (its sector 1 is empty), at byte 512.
bool TableOffset(SectorDisk& disk, std::uint32_t ss, std::uint64_t* at) {
  *at = ss;
  if (ss >= 512) return true;
  std::vector<unsigned char> s(ss);
  if (!disk.Read(ss, s.data(), s.size())) return false;
  bool empty = std::all_of(s.begin(), s.end(), [](unsigned char b) { return b == 0; });
  if (empty && disk.size() >= 512 + std::uint64_t{ss}) *at = 512;
  return true;
}

std::string Trimmed(const unsigned char* p) {
  std::string name(reinterpret_cast<const char*>(p), 16);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return name;
}

// The sectors an entry covers. The end is the end sector named by cylinder, head and sector;
// head and sector 0 (as parted and DOSBox-X write it), or a head or sector the disk does not
// have (a 1-based sector, as FreeBSD writes it), mean the end of that cylinder. An end past the
// disk is clamped to it.
void ParseRange(const unsigned char* e, std::uint32_t heads, std::uint32_t spt, std::uint64_t total,
                Pc98Partition& p) {
  const std::uint32_t s_sec = e[8], s_head = e[9], s_cyl = Le16(e + 10);
  const std::uint32_t e_sec = e[12], e_head = e[13], e_cyl = Le16(e + 14);
  const std::uint64_t cyl = std::uint64_t{heads} * spt;
  p.start = (std::uint64_t{s_cyl} * heads + s_head) * spt + s_sec;
  if ((e_head == 0 && e_sec == 0) || e_head >= heads || e_sec >= spt) {
    p.end = (std::uint64_t{e_cyl} + 1) * cyl - 1;
  } else {
    p.end = std::uint64_t{e_cyl} * cyl + std::uint64_t{e_head} * spt + e_sec;
  }
  if (s_head >= heads || s_sec >= spt) {
    p.problem = "its start (cylinder " + Num(s_cyl) + ", head " + Num(s_head) + ", sector " +
                Num(s_sec) + ") names a head or sector the disk lacks: heads run 0 to " +
                Num(heads - 1) + ", sectors 0 to " + Num(spt - 1);
  } else if (p.start < 2) {
    p.problem = "it starts at sector " + Num(p.start) +
                ", inside the IPL and the partition table (a partition starts at sector 2 or "
                "later)";
  } else if (p.start >= total) {
    p.problem =
        "it starts at sector " + Num(p.start) + ", past the disk's " + Num(total) + " sectors";
  } else if (p.end < p.start) {
    p.problem = "its end cylinder " + Num(e_cyl) + " comes before its start cylinder " + Num(s_cyl);
  }
  p.end = std::min(p.end, total - 1);
}

// An end that runs into the next partition (an end given as the next one's start, as some
// tools write it) stops before it; two entries that start at one sector leave the second
// unusable.
void FitTogether(std::vector<Pc98Partition>& parts) {
  for (Pc98Partition& p : parts) {
    if (!p.problem.empty()) continue;
    for (const Pc98Partition& q : parts) {
      if (&q == &p || !q.problem.empty()) continue;
      if (q.start == p.start && q.index < p.index) {
        p.problem =
            "it starts where table entry " + Num(q.index) + " starts (sector " + Num(q.start) + ")";
        break;
      }
      if (q.start > p.start && q.start <= p.end) p.end = q.start - 1;
    }
  }
}

}  // namespace

bool Pc98Partition::fat_id() const {
  const int low = sid & 0x7F;
  return low == 0x01 || low == 0x11 || low == 0x21 || low == 0x61;
}

Status ReadPc98Partitions(SectorDisk& disk, std::uint32_t heads, std::uint32_t spt,
                          Pc98Table& out) {
  out = {};
  out.heads = heads;
  out.spt = spt;
  const std::uint32_t ss = disk.sector_size() != 0 ? disk.sector_size() : 512;
  if (heads == 0 || spt == 0 || disk.size() < 2ull * ss) return Status();
  const std::uint64_t total = disk.size() / ss;
  std::uint64_t at = 0;
  // Sixteen 32-byte entries; a table in one 256-byte sector holds eight.
  const std::size_t entries = ss < 512 ? 8 : 16;
  unsigned char t[512] = {};
  if (!TableOffset(disk, ss, &at) || !disk.Read(at, t, 32 * entries)) {
    return ImageError("cannot read its partition table");
  }
  for (std::size_t i = 0; i < entries; ++i) {
    const unsigned char* e = t + 32 * i;
    if (e[1] == 0) continue;  // system id 0: an unused entry
    Pc98Partition p;
    p.index = static_cast<int>(i) + 1;
    p.mid = e[0];
    p.sid = e[1];
    p.name = Trimmed(e + 16);
    ParseRange(e, heads, spt, total, p);
    out.entries.push_back(std::move(p));
  }
  FitTogether(out.entries);
  return Status();
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> RawGeometries(std::uint64_t size,
                                                                   std::uint32_t sector_size) {
  // NP2kai (8/17 up to 4 GB, 16/63, 16/255 past 32 GB; 8/25 RaSCSI .hdn; 8/32 Virtual98), DOSBox-X
  // (8/17, 16/63), the SASI disks (4, 6 and 8 heads of 33 sectors) and other PC-98 disks.
  constexpr std::uint32_t kAll[][2] = {{8, 17}, {8, 25}, {8, 32},  {16, 63}, {16, 255},
                                       {8, 33}, {6, 33}, {4, 33},  {8, 26},  {4, 17},
                                       {6, 17}, {5, 17}, {15, 17}, {16, 17}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fit, rest;
  for (const auto& g : kAll) {
    const std::uint64_t cyl = std::uint64_t{g[0]} * g[1] * sector_size;
    (size % cyl == 0 ? fit : rest).emplace_back(g[0], g[1]);
  }
  fit.insert(fit.end(), rest.begin(), rest.end());
  return fit;
}

}  // namespace qiv
