// Host copies of what lies on image drives, for the host's programs (user commands, the shell):
// a file named in a command gets a read-only copy with its entry's time, a directory an
// (otherwise empty) host directory, both made on demand below one directory of the run, which
// is removed when the run ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/image/image_drive.h"

namespace qiv {

class ImageCopies {
 public:
  // `base` is where the run's directory is made: $XDG_RUNTIME_DIR/qiv98, else qiv98-UID in the
  // temporary directory (see BaseFor).
  explicit ImageCopies(std::string base) : base_(std::move(base)) {}
  ~ImageCopies();
  ImageCopies(const ImageCopies&) = delete;
  ImageCopies& operator=(const ImageCopies&) = delete;

  // The base directory for a host environment ("NAME=value", UTF-8).
  static std::string BaseFor(const std::vector<std::string>& env_utf8);

  // The host path for a full DOS path on an image drive (its letter and its components, as
  // full-path expansion leaves them): the components that exist are made (directories) or
  // copied (a file), the rest are named as written. Empty when no host directory can be made.
  std::string HostPath(char letter, ImageDrive& drive, const std::vector<std::string_view>& comps,
                       bool trailing_slash);

  // The run's directory, empty until something was made.
  const std::string& run_dir() const { return run_dir_; }
  // Leaves the copies in place at the end (for --host-path, whose caller uses the path after
  // the run).
  void Keep() { keep_ = true; }

 private:
  bool MakeRunDir();
  bool CopyFile(ImageDrive& drive, const FatDirEntry& e, const std::string& host);

  std::string base_;
  std::string run_dir_;
  bool keep_ = false;
};

}  // namespace qiv
