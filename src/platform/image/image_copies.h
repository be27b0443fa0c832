// Host copies of what lies on image drives, for the host's programs (user commands, the shell):
// a file named in a command gets a read-only copy with its entry's time, a directory an
// (otherwise empty) host directory, both made on demand below one directory of the run, which
// is removed when the run ends.
//
// The copy area is the user's own: `$XDG_RUNTIME_DIR/qiv98`, else `qiv98-UID` in the temporary
// directory, used only when it is a directory of the user's (not a link, mode 0700 or
// tighter); else a private one made with mkdtemp beside it. Each run has a directory `run-*`
// in it, locked while the run lives (a `lock` file held with flock): a later run of the same
// user removes those whose run is gone (ended by SIGKILL, a crash). The copies that
// `--host-path` leaves for its caller are kept until a later run finds them older than a day.
//
// Each full DOS path has a copy path of its own within a run: names that come out alike on the
// host (bytes without a Unicode form, characters that share one) get "~2", "~3" ... before
// their extension.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/image_drive.h"

namespace qiv {

class ImageCopies {
 public:
  // `base` is where the run's directory is made (see BaseFor); `tmp` the temporary directory a
  // private area is made in when `base` is not the user's own.
  explicit ImageCopies(std::string base, std::string tmp = "/tmp")
      : base_(std::move(base)), tmp_(std::move(tmp)) {}
  ~ImageCopies();
  ImageCopies(const ImageCopies&) = delete;
  ImageCopies& operator=(const ImageCopies&) = delete;

  // The base directory for a host environment ("NAME=value", UTF-8), and the temporary
  // directory ($TMPDIR, else /tmp).
  static std::string BaseFor(const std::vector<std::string>& env_utf8);
  static std::string TmpFor(const std::vector<std::string>& env_utf8);

  // The host path for a full DOS path on an image drive (its letter and its components, as
  // full-path expansion leaves them): the components that exist are made (directories) or
  // copied (a file), the rest are named as written; or why that cannot be done.
  StatusOr<std::string> HostPath(char letter, ImageDrive& drive,
                                 const std::vector<std::string_view>& comps, bool trailing_slash);

  // The run's directory, empty until something was made.
  const std::string& run_dir() const { return run_dir_; }
  // Leaves the copies in place at the end (for --host-path, whose caller uses the path after
  // the run), for a day.
  void Keep() { keep_ = true; }

  // How long kept copies stay, in seconds.
  static constexpr long kKeepSeconds = 24 * 60 * 60;

 private:
  Status MakeRunDir();
  // The host name in host directory `dir` for DOS name `dos`: its UTF-8 form, made unique.
  std::string NameIn(const std::string& dir, std::string_view dos);

  std::string base_;
  std::string tmp_;
  std::string run_dir_;
  int lock_fd_ = -1;
  bool keep_ = false;
  // Per host directory of the copies: which DOS name each host name stands for.
  std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> names_;
};

}  // namespace qiv
