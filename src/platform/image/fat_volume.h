// A read-only FAT12/FAT16/FAT32 file system on a disk image, as MS-DOS and Windows 9x on the
// PC-98 wrote it.
//
// Only what a listing or a read asks for is read: the boot sector and the FAT when the volume is
// mounted, then the clusters of each directory when it is listed and of each file while it is
// read. Every cluster number and chain is checked against the volume before it is followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image/disk_image.h"
#include "platform/image/dos_volume.h"
#include "textutil/counted_str.h"

namespace qiv {

class FatVolume : public DosVolume {
 public:
  // Mounts the volume that starts at byte `offset` of the disk and may use `limit` bytes from
  // there; the reason when the boot sector or the FAT does not hold.
  static StatusOr<std::unique_ptr<FatVolume>> Mount(SectorDisk& disk, std::uint64_t offset,
                                                    std::uint64_t limit);
  // Whether the sector at `offset` looks like the boot sector of a FAT volume (a BPB or a FAT
  // that begins with a known media byte); Mount then says whether it holds.
  static bool LooksLikeFat(SectorDisk& disk, std::uint64_t offset, std::uint64_t limit);

  int fat_bits() const { return fat_bits_; }
  std::uint32_t sector_size() const { return bps_; }
  std::uint32_t cluster_bytes() const { return cluster_bytes_; }
  bool has_bpb() const { return has_bpb_; }

  // The entries of a directory: the root for cluster 0.
  FatDirListing ReadDir(std::uint32_t cluster) override;
  // Free bytes: free clusters times the cluster size.
  std::int64_t FreeBytes() override;
  std::unique_ptr<VolumeReader> Open(const FatDirEntry& e) override {
    return std::make_unique<Reader>(*this, e);
  }

  // A file read from its start, cluster by cluster.
  class Reader : public VolumeReader {
   public:
    Reader(FatVolume& v, const FatDirEntry& e) : v_(&v), cluster_(e.cluster), size_(e.size) {}
    // Up to n bytes into buf: the number read, 0 at the end, -1 on a read fault.
    long Read(char* buf, std::size_t n) override;

   private:
    FatVolume* v_;
    std::uint32_t cluster_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
  };

 private:
  FatVolume() = default;
  Status Validate(const unsigned char* boot, std::uint64_t limit);
  Status MediaGeometry(std::uint64_t limit);
  Status Layout(std::uint64_t limit);
  Status Fat32Fields(const unsigned char* b);
  // The FAT entry of a cluster (a FAT32 volume's FAT is read a block at a time as it is used).
  std::uint32_t Next(std::uint32_t c);
  std::uint32_t Next32(std::uint32_t c);
  bool InRange(std::uint32_t c) const { return c >= 2 && c < clusters_ + 2; }
  bool IsEnd(std::uint32_t v) const { return v >= end_mark_; }
  // Whether a chain from `first` has `needed` clusters in range, without a loop.
  bool ChainHolds(std::uint32_t first, std::uint64_t needed);
  std::int64_t Fat32Free();
  std::uint64_t ClusterOffset(std::uint32_t c) const {
    return data_at_ + std::uint64_t{c - 2} * cluster_bytes_;
  }
  // The usable entries of a directory in stored order.
  FatDirListing ReadEntries(std::uint32_t cluster);
  // Parses the 32-byte entries of one piece of a directory; false at its end mark.
  bool ParseEntries(const unsigned char* p, std::size_t n, FatDirListing& out);

  SectorDisk* disk_ = nullptr;
  std::uint64_t offset_ = 0;
  bool has_bpb_ = false;
  std::uint32_t bps_ = 0;
  std::uint32_t spc_ = 0;
  std::uint32_t reserved_ = 0;
  std::uint32_t fats_ = 0;
  std::uint32_t root_entries_ = 0;
  std::uint32_t fat_sectors_ = 0;
  std::uint64_t total_sectors_ = 0;
  std::uint8_t media_ = 0;
  int fat_bits_ = 12;
  std::uint32_t clusters_ = 0;
  std::uint32_t cluster_bytes_ = 0;
  std::uint32_t end_mark_ = 0;
  std::uint64_t root_at_ = 0;
  std::uint64_t data_at_ = 0;
  std::uint64_t fat_at_ = 0;  // where the first FAT starts
  std::uint64_t fat_bytes_ = 0;
  std::vector<unsigned char> fat_;  // FAT12/FAT16: the whole FAT
  // FAT32: the root directory's first cluster, the FS information sector, and blocks of the FAT
  // as they were read.
  std::uint32_t root_cluster_ = 0;
  std::uint32_t fsinfo_ = 0;
  struct FatBlock {
    std::uint64_t index = ~std::uint64_t{0};
    std::vector<unsigned char> bytes;
  };
  std::vector<FatBlock> fat_blocks_;
  std::int64_t free_ = -1;
};

}  // namespace qiv
