// PC-98 disk images: the bytes of an image file, the container around the disk's sectors (raw,
// FDI, HDI, NHD, D88), and the PC-98 partition table of a hard-disk image.
//
// Everything here only reads, and checks every offset and size it takes from the image against
// the image's own size before it uses it: a damaged or hostile image gives a message, never a
// read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

// Random access to the bytes of an image file.
class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads n bytes at `offset`; false when they are not all there or the read fails.
  virtual bool Read(std::uint64_t offset, void* buf, std::size_t n) = 0;
};

// A host file opened read-only (it must be a regular file); null with a message in *error.
std::unique_ptr<ImageBytes> OpenImageFile(const std::string& host_path, std::string* error);
// Bytes held in memory (tests, the fuzz target).
std::unique_ptr<ImageBytes> MemoryImageBytes(std::string bytes);

enum class ContainerKind { kRaw, kFdi, kHdi, kNhd, kD88 };
const char* ContainerName(ContainerKind kind);  // "raw", "FDI", "HDI", "NHD", "D88"

// The disk inside its container: its sectors as one run of bytes.
class SectorDisk {
 public:
  // Takes the container apart. `file_name` is the image's name (its extension picks the
  // container where the contents do not tell); a failure gives null and the reason in *error.
  static std::unique_ptr<SectorDisk> Open(std::unique_ptr<ImageBytes> file,
                                          std::string_view file_name, std::string* error);

  ContainerKind kind() const { return kind_; }
  std::uint32_t sector_size() const { return sector_size_; }  // 0 when the container says none
  std::uint32_t heads() const { return heads_; }              // 0 when unknown
  std::uint32_t sectors_per_track() const { return spt_; }    // 0 when unknown
  std::uint64_t size() const { return size_; }                // bytes of the disk
  // Whether the container holds a floppy disk (no partition table).
  bool floppy() const { return floppy_; }

  // Reads n bytes of the disk at `offset`; false outside the disk or on a read fault.
  bool Read(std::uint64_t offset, void* buf, std::size_t n);

  // For tests: how many bytes were read from the disk so far.
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  SectorDisk() = default;
  bool OpenD88(std::string* error);

  std::unique_ptr<ImageBytes> file_;
  ContainerKind kind_ = ContainerKind::kRaw;
  std::uint64_t data_offset_ = 0;  // linear containers: where the first sector starts
  std::uint32_t sector_size_ = 0;
  std::uint32_t heads_ = 0;
  std::uint32_t spt_ = 0;
  std::uint64_t size_ = 0;
  bool floppy_ = false;
  // D88: the file offset of each sector's data in disk order (0: the sector is missing).
  std::vector<std::uint64_t> sector_at_;
  std::uint64_t bytes_read_ = 0;
};

// One entry of a PC-98 partition table.
struct Pc98Partition {
  int index = 0;  // 1..16, its place in the table
  std::uint8_t mid = 0;
  std::uint8_t sid = 0;
  std::uint64_t start = 0;  // first sector, in the disk's sectors
  std::uint64_t end = 0;    // last sector
  std::string name;         // blank-trimmed, as stored (Shift-JIS)
};

// The partition table in the sector after the IPL, read with the disk's geometry. An empty list
// when the disk has no table; false with a message when the table is damaged (entries past the
// end of the disk, overlapping, or starting after they end).
bool ReadPc98Partitions(SectorDisk& disk, std::uint32_t heads, std::uint32_t spt,
                        std::vector<Pc98Partition>& out, std::string* error);

// Little-endian fields of a byte buffer.
inline std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace qiv
