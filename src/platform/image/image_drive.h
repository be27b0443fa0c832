// A drive mounted on a disk image: the DOS view of the FAT volume inside an image file, read-only.
//
// The mount names the image file, and after a "#" the partition: `logs.hdi` is its first FAT
// partition as DOS numbers them (or the whole disk of a floppy image), `logs.hdi#2` its second;
// of several floppy images joined in one file, `disks.d88#2` is the second disk. Directories are
// read when first listed and kept; files are read while they are read. For the host (user commands)
// a file gets a copy extracted on demand.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/image/disk_image.h"
#include "platform/image/fat_volume.h"

namespace qiv {

// A mount given as "FILE#N": the file and the partition number (0 when none is given). A "#"
// followed by anything but a number from 1 to 16 is part of the file name.
struct ImageMountPath {
  std::string file;
  int partition = 0;
};
ImageMountPath SplitImageMountPath(std::string_view mount);

class ImageDrive {
 public:
  // Mounts the image, or gives the reason it cannot (without the image's name).
  static StatusOr<std::unique_ptr<ImageDrive>> Open(const std::string& host_file, int partition);
  static StatusOr<std::unique_ptr<ImageDrive>> FromBytes(std::unique_ptr<ImageBytes> bytes,
                                                         std::string_view file_name, int partition);
  // A drive on another kind of volume (an archive's entries): `kind` is what --print-config
  // calls it ("archive"), `description` what it holds.
  static std::unique_ptr<ImageDrive> FromVolume(std::shared_ptr<DosVolume> volume, std::string kind,
                                                std::string description);

  // Has Refresh read the drive again with `reopen` when `host_file` no longer shows the stat
  // `seen` it was read with (a drive that FromBytes or FromVolume made from a file: an archive,
  // an image inside one).
  using Reopen = std::function<StatusOr<std::unique_ptr<ImageDrive>>()>;
  void WatchFile(const std::string& host_file, const struct stat& seen, Reopen reopen);

  // "image", or the kind FromVolume was given.
  const std::string& kind() const { return kind_; }

  // What the drive is mounted on: "HDI image, partition 2 (MS-DOS), FAT16, 512-byte sectors".
  const std::string& description() const { return description_; }
  // Adds to the description (where an image inside another file lies).
  void AddToDescription(std::string_view more) { description_ += more; }

  // When the image file changed since it was read (an emulator wrote to it), reads it again so
  // that the next listing shows what it holds now; an image that no longer reads keeps the view
  // it had, and says so among the problems. Pointers from FindDir do not outlive the call.
  void Refresh();

  // A directory of the volume.
  struct Dir {
    std::uint32_t cluster = 0;         // 0: the root
    std::uint32_t time = 0;            // of its own entry (the root: none)
    std::vector<FatDirEntry> entries;  // by DOS name
    const FatDirEntry* Find(std::string_view dos_name) const;
  };
  // The directory named by the components of a full path (as full-path expansion leaves them),
  // read when first asked for; null when it is not there.
  const Dir* FindDir(const std::vector<std::string_view>& comps);

  // Find first over a directory: "." and ".." first outside the root, then the matches in DOS
  // name order; hidden and system entries are never returned. Null when nothing matches.
  std::unique_ptr<DirSearch> Find(const std::vector<std::string_view>& dir_comps,
                                  std::string_view pattern, std::uint8_t attr, FindEntry& first);

  // Opens a file for reading as text; a failure's code is the DOS error number.
  StatusOr<std::unique_ptr<TextFile>> OpenText(const std::vector<std::string_view>& comps);

  // Opens a file for its bytes; a failure's code is the DOS error number. Its reads go through
  // the volume, on one thread at a time with the drive's other calls.
  StatusOr<std::unique_ptr<ByteFile>> OpenBytes(const std::vector<std::string_view>& comps);

  // The whole contents of a file (for an extracted copy); false on a read fault or when it is
  // not a file.
  bool ReadWhole(const FatDirEntry& e, std::string& out);

  std::int64_t FreeBytes() { return volume_->FreeBytes(); }

  // Entries passed over while browsing, with the directory they were in, for a report at the
  // end of the run (each directory's once).
  const std::vector<std::string>& problems() const { return problems_; }

 private:
  friend class ImageDriveProbe;  // the tests' view of the reads

  // Bytes read from the disk so far.
  std::uint64_t bytes_read() const { return disk_ ? disk_->bytes_read() : 0; }
  ImageDrive() = default;
  // Where the volume is: its first byte, and the words that say so in the description.
  struct Placement {
    std::uint64_t start = 0;
    std::string where;   // ", partition 2 (table entry 3) "MS-DOS"", ", disk 2 of 3"
    std::string others;  // the disk's FAT partitions, named when there are several
  };
  Status PlaceWholeDisk(int partition, Placement& at);
  Status PlacePartition(int partition, Placement& at);
  Status MountVolume(std::string_view file_name, const Placement& at);
  const Dir* Load(std::uint32_t cluster, std::uint32_t time, std::string_view path);

  // Shared with the text files open on the volume, which outlive a Refresh (no disk for a
  // volume of another kind).
  std::shared_ptr<SectorDisk> disk_;
  std::shared_ptr<DosVolume> volume_;
  std::string kind_ = "image";
  // The image file as it was read (Open only): its path, partition and stat.
  std::string host_file_;
  int partition_ = 0;
  struct stat seen_ {};
  Reopen reopen_;  // how to read it again, when not by Open
  std::string description_;
  std::map<std::uint32_t, std::unique_ptr<Dir>> dirs_;  // by first cluster
  std::vector<std::string> problems_;
};

}  // namespace qiv
