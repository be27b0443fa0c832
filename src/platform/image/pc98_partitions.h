// The PC-98 partition table of a hard disk, read as the partitioning tools of the machine and
// its emulators write it, and the geometry a raw image was made with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image/disk_image.h"

namespace qiv {

// One used entry of the table (its system id is not 0).
struct Pc98Partition {
  int index = 0;  // 1..16, its place in the table
  std::uint8_t mid = 0;
  std::uint8_t sid = 0;
  std::uint64_t start = 0;  // first sector, in the disk's sectors
  std::uint64_t end = 0;    // last sector
  std::string name;         // blank-trimmed, as stored (Shift-JIS)
  std::string problem;      // why the entry cannot be used; empty when it can
  // DOS sees an active partition (system id bit 7) and gives it a drive.
  bool active() const { return (sid & 0x80) != 0; }
  // Whether the system id names a FAT file system.
  bool fat_id() const;
};

struct Pc98Table {
  std::uint32_t heads = 0, spt = 0;
  std::vector<Pc98Partition> entries;  // used entries in table order, bad ones included
};

// Reads the table in the sector after the IPL with the given geometry. Each entry is checked
// by itself: one that cannot be used keeps its reason in `problem`. An error only when the
// table's sector cannot be read.
Status ReadPc98Partitions(SectorDisk& disk, std::uint32_t heads, std::uint32_t spt, Pc98Table& out);

// The geometries raw hard-disk images are made with (heads, sectors per track), the likeliest
// for a file of `size` bytes of `sector_size`-byte sectors first.
std::vector<std::pair<std::uint32_t, std::uint32_t>> RawGeometries(std::uint64_t size,
                                                                   std::uint32_t sector_size);

}  // namespace qiv
