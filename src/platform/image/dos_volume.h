// What a read-only drive stands on: a tree of directories with DOS-named entries, and files read
// from their start. A FAT volume inside a disk image is one; an archive's entries are another.
// `ImageDrive` gives either the DOS view (searches, text files, host copies).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "textutil/counted_str.h"

namespace qiv {

// One entry of a directory, as the volume holds it.
struct FatDirEntry {
  Str12 name;              // DOS name "NAME.EXT" (Shift-JIS, upper case)
  std::uint8_t attr = 0;   // attribute bits (01h read-only, 02h hidden, 04h system, 10h dir)
  std::uint32_t time = 0;  // DOS packed date (high word) and time (low word)
  std::uint32_t size = 0;
  // Where the volume finds it: a FAT volume's first cluster (0 for an empty file); the number
  // of the directory or file in an archive. The root directory is 0.
  std::uint32_t cluster = 0;
  bool dir() const { return (attr & 0x10) != 0; }
};

// What a directory holds: its usable entries by name, and how many were passed over
// (damaged or unusable entries, named in `problems` for the first few).
struct FatDirListing {
  std::vector<FatDirEntry> entries;
  std::size_t skipped = 0;
  std::vector<std::string> problems;
};

// A file being read from its start.
class VolumeReader {
 public:
  virtual ~VolumeReader() = default;
  // Up to n bytes into buf: the number read, 0 at the end, -1 on a read fault.
  virtual long Read(char* buf, std::size_t n) = 0;
};

class DosVolume {
 public:
  virtual ~DosVolume() = default;
  // The entries of a directory (`cluster` of its entry; 0 for the root), by DOS name.
  virtual FatDirListing ReadDir(std::uint32_t cluster) = 0;
  // Free bytes (0 where nothing can be written).
  virtual std::int64_t FreeBytes() = 0;
  // A reader of a file entry of this volume.
  virtual std::unique_ptr<VolumeReader> Open(const FatDirEntry& e) = 0;
};

}  // namespace qiv
