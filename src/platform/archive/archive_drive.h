// Drives on archives: the entries of an LZH, ZIP, ISO 9660 or tar file (compressed or not) as a
// read-only DOS volume, read with libarchive where the archive lies.
//
// Opening reads the headers only, once: the tree of directories (those only implied by a path
// too), each entry's size and time, and the DOS names, given by the same rules as host names
// from the stored name. The stored bytes of an LZH name, and of a ZIP name without the UTF-8
// flag, are Shift-JIS as they stand; a UTF-8 name (a flagged ZIP name, Joliet, Rock Ridge, tar)
// is converted to CP932. A file is decompressed while it is read. A disk image inside an
// archive ("set.zip//LOGS.HDI#2") is read into memory once and mounted as an image.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/image/disk_image.h"
#include "platform/image/image_drive.h"

namespace qiv {

// A mount that names an archive, or one file inside another: the outer file, and after "//" the
// path inside it ("/" between directories): a disk image inside an archive ("set.zip//LOGS.HDI",
// "#N" after it for its partition), or an archive inside a disk image ("disk.hdi//LOG/OLD.LZH",
// "#N" after the image for its partition). `inner` is empty for the archive itself.
struct ArchiveMountPath {
  std::string file;
  std::string inner;
  int partition = 0;       // the inner image's partition (0: the first)
  int file_partition = 0;  // the outer image's partition
};
// Splits at the first "//" that follows a file name; "FILE" alone has no inner part.
ArchiveMountPath SplitArchiveMountPath(std::string_view mount);

// Whether a file's first bytes are those of an archive this drive reads (the LHA header's
// method, a ZIP record, the ISO 9660 volume descriptor, a tar header, a compressed stream).
bool LooksLikeArchive(ImageBytes& bytes);

// libarchive loaded on a thread of its own, so that its loading (the library and the dozen it
// brings along: a few milliseconds) overlaps the rest of start-up from the moment a mount is
// known to name an archive. The handle is made once for the process and a call into the library
// waits for the loading to end, so the first archive opened finds it loaded or waits for it;
// a library that is not installed gives the same result as loading it on that first call.
// Joined by `Join` (also when it goes), before the run goes on to start anything else.
class ArchiveLibraryLoad {
 public:
  ArchiveLibraryLoad() = default;
  ArchiveLibraryLoad(const ArchiveLibraryLoad&) = delete;
  ArchiveLibraryLoad& operator=(const ArchiveLibraryLoad&) = delete;
  ~ArchiveLibraryLoad() { Join(); }

  // Starts the loading (once; without a thread to run it on, the first archive loads it).
  void Start();
  void Join() {
    if (loader_.joinable()) loader_.join();
  }

 private:
  std::thread loader_;
  bool started_ = false;
};

// Whether libarchive is being loaded by an ArchiveLibraryLoad right now (started, not ended):
// work that does not need it can be done meanwhile.
bool ArchiveLibraryLoading();

// The most an image inside an archive, or an archive inside an image, may take in memory.
inline constexpr std::uint64_t kInnerImageBudget = 1024ull * 1024 * 1024;

// How the headers of an LHA, or of a ZIP read from its local headers, are read at mount: in
// runs over at least `bytes_per_run` of the archive each, read by `threads` threads side by
// side (0: as many as the machine runs at once, up to 8, for a ZIP or an LZH of header level 0
// or 1 up to 4; 1: one pass).
//
// The listing a pass gives (of an LHA or a ZIP of 256 KiB or more) may be kept in
// `listing_file` for the next run, which takes it instead of reading the headers while it was
// made from what `listing_key` names (the archive file as it is now); empty: none is kept.
struct ArchiveScan {
  unsigned threads = 0;
  std::uint64_t bytes_per_run = 32 * 1024;
  std::string listing_file;
  std::string listing_key;
};

// Opens an archive drive over the bytes of an archive; `file_name` names it in the description.
// The reason when it cannot (an archive whose headers cannot be read).
StatusOr<std::unique_ptr<ImageDrive>> OpenArchiveDrive(std::shared_ptr<ImageBytes> bytes,
                                                       std::string_view file_name,
                                                       ArchiveScan scan = {});

// Opens the drive a mount names: the archive, the disk image `inner` inside it, or the archive
// `inner` inside a disk image. The listing of an archive file is kept in `listing_dir` between
// runs (none when it is empty); nothing is ever written beside the archive.
StatusOr<std::unique_ptr<ImageDrive>> OpenArchiveMount(const ArchiveMountPath& mount,
                                                       const std::string& listing_dir = {});

}  // namespace qiv
