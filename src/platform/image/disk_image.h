// PC-98 disk images: the bytes of an image file, the container around the disk's sectors (raw,
// FDI, HDI, NHD, D88, NFD, DCP/DCU, Virtual98, THD, SLH, DIP, FIM), and one table of the
// containers that the reader, the help text and the documentation are made from.
//
// Everything here only reads, and checks every offset and size it takes from the image against
// the image's own size before it uses it: a damaged or hostile image gives a message, never a
// read outside the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"
#include "platform/status.h"

namespace qiv {

// Why an image cannot be read: the reason, as the user reads it after the image's name.
inline Status ImageError(std::string why) {
  return Status::Error(kErrGeneralFailure, std::move(why));
}

// Random access to the bytes of an image file: a host file, bytes in memory, or any seekable
// source (a member of an archive) that implements it.
class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads n bytes at `offset`; false when they are not all there or the read fails.
  virtual bool Read(std::uint64_t offset, void* buf, std::size_t n) = 0;
};

// A host file opened read-only (it must be a regular file), or why it cannot be.
StatusOr<std::unique_ptr<ImageBytes>> OpenImageFile(const std::string& host_path);
// Bytes held in memory (tests, the fuzz target, an image inside an archive).
std::unique_ptr<ImageBytes> MemoryImageBytes(std::string bytes);

enum class ContainerKind {
  kRaw,
  kFdi,
  kHdi,
  kNhd,
  kD88,
  kNfd,
  kDcp,
  kVirtual98,
  kThd,
  kSlh,
  kDip,
  kFim,
};

// One container format: its name and the file extensions it goes by (lower case, without the
// dot, blank-separated).
struct ContainerFormat {
  ContainerKind kind;
  const char* name;
  const char* extensions;
};
// Every container read, in the order the help text lists them.
std::span<const ContainerFormat> ContainerFormats();
const char* ContainerName(ContainerKind kind);  // "raw", "FDI", "HDI", ...
// Whether a file name has one of the extensions of the table.
bool HasImageExtension(std::string_view file_name);

// The disk inside its container: its sectors as one run of bytes.
class SectorDisk {
 public:
  // Takes the container apart. `file_name` is the image's name (its extension picks the
  // container where the contents do not tell); `disk` picks one of several floppy images laid
  // end to end in one file (1 the first; 0 as 1). A failure gives the reason.
  static StatusOr<std::unique_ptr<SectorDisk>> Open(std::unique_ptr<ImageBytes> file,
                                                    std::string_view file_name, int disk);

  ContainerKind kind() const { return kind_; }
  std::uint32_t sector_size() const { return sector_size_; }  // 0 when the container says none
  std::uint32_t heads() const { return heads_; }              // 0 when unknown
  std::uint32_t sectors_per_track() const { return spt_; }    // 0 when unknown
  std::uint64_t size() const { return size_; }                // bytes of the disk
  // Whether the container holds a floppy disk (no partition table).
  bool floppy() const { return floppy_; }
  // Floppy images laid end to end in the file (1 for one), and which one this is.
  int disks() const { return disks_; }
  int disk() const { return disk_; }
  // What the container passed over (tracks it cannot read), for a message when the volume
  // needs them.
  const std::vector<std::string>& notes() const { return notes_; }

  // Reads n bytes of the disk at `offset`; false outside the disk or on a read fault (a sector
  // the container does not hold).
  bool Read(std::uint64_t offset, void* buf, std::size_t n);

  // Used by the container readers (disk_image.cpp, disk_tracks.cpp).
  explicit SectorDisk(std::unique_ptr<ImageBytes> file) : file_(std::move(file)) {}
  ImageBytes& file() { return *file_; }
  void SetLinear(ContainerKind kind, std::uint64_t data_offset, std::uint32_t sector_size,
                 std::uint32_t heads, std::uint32_t spt, std::uint64_t size);
  // Sectors by their place in the disk: the file offset of each sector's data (0: missing, a
  // read of it fails; kFilled: reads as `fill_`).
  void SetSectorMap(ContainerKind kind, std::vector<std::uint64_t> at, std::uint32_t sector_size,
                    std::uint32_t heads, std::uint32_t spt);
  static constexpr std::uint64_t kFilled = ~std::uint64_t{0};
  void set_floppy(bool f) { floppy_ = f; }
  void set_zero_past_end(bool z) { zero_past_end_ = z; }
  void set_fill(unsigned char f) { fill_ = f; }
  void set_disks(int count, int which) {
    disks_ = count;
    disk_ = which;
  }
  void AddNote(std::string note);

 private:
  friend class ImageDrive;  // reports the reads to the tests' probe

  // How many bytes were read from the disk so far.
  std::uint64_t bytes_read() const { return bytes_read_; }

  bool ReadMapped(std::uint64_t offset, char* out, std::size_t n);

  std::unique_ptr<ImageBytes> file_;
  ContainerKind kind_ = ContainerKind::kRaw;
  std::uint64_t data_offset_ = 0;  // linear containers: where the first sector starts
  std::uint32_t sector_size_ = 0;
  std::uint32_t heads_ = 0;
  std::uint32_t spt_ = 0;
  std::uint64_t size_ = 0;
  bool floppy_ = false;
  // A file shorter than its disk reads as zeros past its end (as some emulators create it).
  bool zero_past_end_ = false;
  unsigned char fill_ = 0xE5;
  int disks_ = 1;
  int disk_ = 1;
  std::vector<std::uint64_t> sector_at_;  // sector-map containers
  std::vector<std::string> notes_;
  std::uint64_t bytes_read_ = 0;
};

// Little-endian fields of a byte buffer.
inline std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t Le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace qiv
