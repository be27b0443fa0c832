// MS-DOS over host directories: drive letters mounted on host directories, DOS names for the
// host's names, find first / find next over cached directory listings, text files read-only.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos.h"

namespace qiv {

struct PosixDosConfig {
  std::map<char, std::string> mounts;  // drive letter -> absolute host directory
  char program_drive = 0;              // the drive of the program file (0: none)
  std::string host_cwd;                // the host's working directory at start
  std::string program_name_upper;      // "QIV98"
  std::vector<std::string> env_utf8;   // the host environment, "NAME=value"
  int stdout_fd = 1;
};

// The configuration from the --drive options (letter, DIR; in order, the later one winning) and
// the QIV98_DRIVE_L variables of the environment (an option wins over a variable). Relative
// directories are taken from `host_cwd`. C: is the working directory when nothing is mounted;
// the program drive is Z:, or the next letter downwards that the user did not mount, on
// $QIV98_HOME, $XDG_CONFIG_HOME/qiv98 or ~/.config/qiv98.
PosixDosConfig MakePosixDosConfig(const std::vector<std::pair<char, std::string>>& drive_options,
                                  std::vector<std::string> env_utf8, std::string host_cwd,
                                  std::string program_name_upper);

// The user the program runs as, for the read-only bit of the files it finds.
struct HostUser {
  uid_t uid = 0;              // effective user
  gid_t gid = 0;              // effective group
  std::vector<gid_t> groups;  // supplementary groups
  static HostUser Current();
};

// Whether `user` may write a file of this mode and owner by its permission bits: the owner's,
// the group's or the others' write bit, whichever class the user falls in first; the superuser
// may write every file.
bool HostWritable(mode_t mode, uid_t owner, gid_t group, const HostUser& user);

class PosixDos : public Dos {
 public:
  explicit PosixDos(PosixDosConfig config);
  ~PosixDos() override;

  // The host path of a DOS path: components that exist by their host names, the rest as written
  // (converted to UTF-8), "\" as "/". The result is host bytes, ready for the host; empty for a
  // path that is not on a mounted drive.
  std::string HostPath(std::string_view dos_path);
  bool IsMounted(char letter) const;

  // For benchmarks and tests: forget every cached listing; the number of listings read so far;
  // the DOS name lookup in the cached listing of a host directory (true when found).
  void ForgetListings();
  std::size_t listings_read() const;
  bool LookupCached(const std::string& host_dir, std::string_view dos_name);

  // Dos
  std::uint8_t CurrentDrive() override;
  std::optional<Str67> CurrentDir(std::uint8_t drive) override;
  bool ChangeDir(std::string_view full_path) override;
  Str255 FullPath(std::string_view path) override;
  std::unique_ptr<DirSearch> FindFirst(std::string_view pattern, std::uint8_t attr,
                                       FindEntry& first) override;
  std::int64_t FreeSpace(std::uint8_t drive) override;
  std::unique_ptr<TextFile> OpenText(std::string_view path, int* error) override;
  void WriteStdout(std::string_view bytes) override;
  Str255 ProgramPath() override;
  const std::vector<std::string>& Environment() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qiv
