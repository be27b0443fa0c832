/*
 * Turns the drives file, environment variables and options into one map from drive letter to
 * absolute host path, then opens the paths that are not directories as image drives.
 * MakePosixDosConfig layers the sources by letter, expands "~", makes the paths absolute, and only
 * then fills in C: and the program drive, which depend on the letters still free. OpenImageMounts
 * works on that finished map and adds the opened drives beside it, leaving the paths in place.
 * DriveTable::StartFor picks the starting drive by comparing the mounted paths with the working
 * directory as text.
 */
#include "platform/posix/posix_dos_mounts.h"

#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/archive/archive_drive.h"
#include "platform/host_env.h"
#include "platform/posix/drives_file.h"
#include "platform/posix/mount_check.h"
#include "platform/posix/posix_dos_listing.h"

namespace qiv {

std::string AbsoluteDir(const std::string& dir, const std::string& cwd) {
  std::string abs = (!dir.empty() && dir[0] == '/') ? dir : JoinHost(cwd, dir);
  char buf[PATH_MAX];
  // realpath fails for a path that does not exist; such a path is kept as joined, with its
  // trailing slashes dropped but any ".." or link in it unresolved.
  if (::realpath(abs.c_str(), buf) != nullptr) return buf;
  while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
  return abs;
}

namespace {

// The program drive's host directory: $QIV98_HOME, else $XDG_CONFIG_HOME/qiv98, else
// ~/.config/qiv98; empty without any of them.
std::string ConfigHome(const std::vector<std::string>& env_utf8) {
  std::string home = HostEnvValue(env_utf8, "QIV98_HOME");
  if (!home.empty()) return home;
  std::string xdg = HostEnvValue(env_utf8, "XDG_CONFIG_HOME");
  if (!xdg.empty()) return JoinHost(xdg, "qiv98");
  std::string h = HostEnvValue(env_utf8, "HOME");
  return h.empty() ? std::string() : JoinHost(JoinHost(h, ".config"), "qiv98");
}

}  // namespace

namespace {

// Where the listings of archive files are kept between runs (none without a cache directory).
std::string ArchiveListingDir(const std::vector<std::string>& env_utf8) {
  const std::string cache = UserCacheDirectory(env_utf8);
  return cache.empty() ? cache : cache + "/archives";
}

// The drives that QIV98_DRIVE_L=DIR variables mount (the first of a letter counts).
std::map<char, std::string> DrivesOfEnvironment(const std::vector<std::string>& env_utf8) {
  std::map<char, std::string> drives;
  for (const std::string& e : env_utf8) {
    constexpr std::string_view kPrefix = "QIV98_DRIVE_";
    // The size test comes first so that the "=" can be looked up: in "QIV98_DRIVE_A=/x" the letter
    // is at 12, "=" at 13 and the directory starts at 14.
    if (e.size() > kPrefix.size() + 1 && e.compare(0, kPrefix.size(), kPrefix) == 0 &&
        e[kPrefix.size() + 1] == '=') {
      // Clearing bit 20h makes "a" (61h) into "A" (41h); whatever does not land in A to Z is
      // dropped.
      char l = static_cast<char>(e[kPrefix.size()] & ~0x20);
      if (l >= 'A' && l <= 'Z') drives.try_emplace(l, e.substr(kPrefix.size() + 2));
    }
  }
  return drives;
}

// The drives that --drive=L:DIR options mount (the last of a letter counts).
std::map<char, std::string> DrivesOfOptions(
    const std::vector<std::pair<char, std::string>>& drive_options) {
  std::map<char, std::string> drives;
  for (const auto& [letter, dir] : drive_options) {
    char l = static_cast<char>(letter & ~0x20);
    if (l >= 'A' && l <= 'Z') drives[l] = dir;
  }
  return drives;
}

}  // namespace

StatusOr<PosixDosConfig> MakePosixDosConfig(
    const std::vector<std::pair<char, std::string>>& drive_options,
    std::vector<std::string> env_utf8, std::string host_cwd, std::string program_name_upper) {
  PosixDosConfig c;
  const std::string config_home = ConfigHome(env_utf8);
  // An empty home must stay empty: AbsoluteDir would turn it into the working directory.
  const std::string home = config_home.empty() ? std::string() : AbsoluteDir(config_home, host_cwd);
  std::map<char, std::string> raw;
  // The drives file first; a relative directory in it is taken from the file's own directory.
  StatusOr<std::optional<DrivesFile>> file = ReadDrivesFile(home);
  if (!file.ok()) return file.status();
  if (file->has_value()) {
    c.drives_file = JoinHost(home, std::string(kDrivesFileName));
    for (auto& [l, dir] : (*file)->mounts) {
      // A "~" path is passed on as written, since joined to `home` it would no longer begin with
      // "~" for the expansion below.
      raw[l] = (dir[0] == '/' || dir == "~" || dir.starts_with("~/")) ? dir : JoinHost(home, dir);
      c.from_drives_file.insert(l);
    }
  }
  const std::map<char, std::string> from_env = DrivesOfEnvironment(env_utf8);
  const std::map<char, std::string> from_options = DrivesOfOptions(drive_options);
  // A variable overrides the file, an option both.
  for (const auto* over : {&from_env, &from_options}) {
    for (const auto& [l, dir] : *over) {
      raw[l] = dir;
      c.from_drives_file.erase(l);
    }
  }
  // "~/" is the home directory: the shell expands no "~" after "--drive=A:" or "QIV98_DRIVE_A=".
  const std::string home_dir = HostEnvValue(env_utf8, "HOME");
  for (auto& [l, dir] : raw) {
    if (!home_dir.empty() && (dir == "~" || dir.starts_with("~/"))) {
      // With HOME=/home/u, "~/games" becomes "/home/u/games"; the "/" comes from the rest of
      // `dir`.
      dir = home_dir + dir.substr(1);
    }
  }
  for (const auto& [l, dir] : raw) {
    // An empty directory leaves its letter unmounted, so "QIV98_DRIVE_D=" takes away a D: from the
    // drives file.
    if (!dir.empty()) c.mounts[l] = AbsoluteDir(dir, host_cwd);
  }
  if (c.mounts.count('C') == 0) {
    c.mounts['C'] = AbsoluteDir(".", host_cwd);
    c.working_dir_drive = 'C';
  }

  // Runs after C: is settled, so C: is never free here. With all 26 letters mounted, program_drive
  // stays 0.
  for (char l = 'Z'; l >= 'A'; --l) {
    if (c.mounts.count(l) == 0) {
      c.program_drive = l;
      c.mounts[l] = home;
      break;
    }
  }
  // The moves come last because the steps above still read these strings.
  c.host_cwd = std::move(host_cwd);
  c.program_name_upper = std::move(program_name_upper);
  c.env_utf8 = std::move(env_utf8);
  return c;
}

Status OpenImageMounts(PosixDosConfig& config) {
  for (const auto& [letter, path] : config.mounts) {
    if (letter == config.program_drive || path.empty()) continue;
    const StatusOr<MountCheck> check = CheckMountPath(path);
    // A path that fails the check is no error here; it just gets no entry in `images`.
    if (!check.ok() || check->kind == MountKind::kDirectory) continue;
    StatusOr<std::unique_ptr<ImageDrive>> drive =
        check->kind == MountKind::kImage
            ? ImageDrive::Open(check->image_file, check->partition)
            : OpenArchiveMount(
                  {check->image_file, check->inner, check->partition, check->file_partition},
                  ArchiveListingDir(config.env_utf8));
    if (!drive.ok()) {
      return Status::Error(
          2, "drive " + std::string(1, letter) + ": " + path + ": " + drive.status().message());
    }
    config.images[letter] = std::move(*drive);
  }
  return Status();
}

DriveTable::Start DriveTable::StartFor(const std::string& cwd) const {
  Start s;
  std::size_t best_len = 0;
  for (const auto& [l, root] : mounts_) {
    if (l == program_drive_ || l == working_dir_drive_ || root.empty()) continue;
    // The "/" after the root keeps /home/a from holding /home/ab. The root "/" needs its own test,
    // as in "/usr" the character after it is "u".
    bool holds = cwd == root || root == "/" ||
                 (cwd.size() > root.size() && cwd.compare(0, root.size(), root) == 0 &&
                  cwd[root.size()] == '/');
    // On equal lengths the earlier, lower letter stays.
    if (holds && (!s.holds || root.size() > best_len)) {
      s = {l, true};
      best_len = root.size();
    }
  }
  if (s.holds) return s;
  if (working_dir_drive_ != 0) return {working_dir_drive_, false};
  for (const auto& [l, root] : mounts_) {
    if (l != program_drive_) return {l, false};
  }
  // Reached only when no drive but the program drive is mounted; with no mounts at all the letter
  // stays 0.
  if (mounts_.size() == 1) s.letter = program_drive_;
  return s;
}

}  // namespace qiv
