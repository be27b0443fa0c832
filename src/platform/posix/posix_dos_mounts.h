// The drives of the host stand-in: which host directory each drive letter is mounted on, from the
// command line's --drive options and the environment, and the program drive. `DriveTable` is the
// one place that says what a drive letter is backed by.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/image/image_drive.h"
#include "platform/status.h"

namespace qiv {

struct PosixDosConfig {
  std::map<char, std::string> mounts;  // drive letter -> absolute host directory or image file
  // The drives mounted on disk images (by OpenImageMounts), by letter.
  std::map<char, std::shared_ptr<ImageDrive>> images;
  char program_drive = 0;             // the drive of the program file (0: none)
  char working_dir_drive = 0;         // C: while it stands for the working directory (0: the
                                      // user mounted C:)
  std::string host_cwd;               // the host's working directory at start
  std::string program_name_upper;     // "QIV98"
  std::vector<std::string> env_utf8;  // the host environment, "NAME=value"
  std::string drives_file;            // the drives file of the program drive that was read, if any
  std::set<char> from_drives_file;    // the drives its lines mounted (no variable or option did)
  int stdout_fd = 1;
  std::size_t listing_budget = 64 * 1024;  // bytes of directory listings kept
};

// The configuration from the drives file of the program drive's directory, the QIV98_DRIVE_L
// variables of the environment and the --drive options (letter, DIR; in order, the later one
// winning), each overriding the one before. Relative directories are taken from `host_cwd` (in
// the drives file from its directory), a DIR beginning with "~/" from the home directory. C: is
// the working directory unless the user mounts C:; the program drive is Z:, or the next letter
// downwards that the user did not mount, on $QIV98_HOME, $XDG_CONFIG_HOME/qiv98 or
// ~/.config/qiv98. A drives file that cannot be used is the error, naming it: the run ends.
StatusOr<PosixDosConfig> MakePosixDosConfig(
    const std::vector<std::pair<char, std::string>>& drive_options,
    std::vector<std::string> env_utf8, std::string host_cwd, std::string program_name_upper);

// Mounts every drive whose path is an image file ("FILE" or "FILE#N", see image_drive.h) rather
// than a directory or an archive. An image that cannot be read is the error (status 2), named
// with what is wrong in it.
Status OpenImageMounts(PosixDosConfig& config);

// An absolute host directory: relative ones from `cwd`; links resolved when it exists.
std::string AbsoluteDir(const std::string& dir, const std::string& cwd);

// The drive letters and what each is mounted on.
class DriveTable {
 public:
  DriveTable(std::map<char, std::string> mounts, char program_drive, char working_dir_drive = 0)
      : mounts_(std::move(mounts)),
        program_drive_(program_drive),
        working_dir_drive_(working_dir_drive) {}

  // The host directory of a drive (upper-case letter): null when the letter is not mounted,
  // empty for a program drive that has no directory.
  const std::string* Root(char letter) const {
    auto it = mounts_.find(letter);
    return it == mounts_.end() ? nullptr : &it->second;
  }
  char program_drive() const { return program_drive_; }

  // The drive to start on for a host working directory (absolute, links resolved): among the
  // drives the user mounted, the one whose directory holds it most deeply (`holds` set), else
  // the working-directory drive C: at its root, else the lowest one the user mounted, else the
  // program drive.
  struct Start {
    char letter = 0;
    bool holds = false;
  };
  Start StartFor(const std::string& host_cwd) const;

 private:
  std::map<char, std::string> mounts_;
  char program_drive_;
  char working_dir_drive_;
};

}  // namespace qiv
