#include "control/first_run.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/encoding.h"
#include "platform/host_env.h"
#include "platform/posix/drives_file.h"
#include "platform/posix/host_process.h"
#include "platform/posix/posix_dos_listing.h"

namespace qiv {

namespace {

std::string Upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

// The host directory of the program drive, empty when it has none.
std::string ProgramDriveDir(const PosixDosConfig& cfg) {
  auto it = cfg.mounts.find(cfg.program_drive);
  return it == cfg.mounts.end() ? std::string() : it->second;
}

// A file of the directory whose name, upper-cased, is one of `names` (the DOS side finds a
// configuration by its upper-case name whatever case the host spells it in).
std::optional<std::string> FindAnyCase(const std::string& dir,
                                       std::initializer_list<std::string> names) {
  for (const std::string& entry : HostDirectoryNames(dir)) {
    const std::string up = Upper(entry);
    for (const std::string& n : names) {
      if (up == n) return dir + "/" + entry;
    }
  }
  return std::nullopt;
}

bool LooksLikeDosPath(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' &&
         ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Whether the host directory `root` holds `path` (both absolute).
bool Holds(const std::string& root, const std::string& path) {
  return path == root || root == "/" ||
         (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
          path[root.size()] == '/');
}

// The DOS path of a host directory on a drive the user mounted, with the DOS names the run
// would show; nothing when no such drive holds it.
std::optional<std::string> DosPathOfHostDir(const PosixDosConfig& cfg, const std::string& dir) {
  std::string host = dir;
  const std::string home = HostEnvValue(cfg.env_utf8, "HOME");
  if (host == "~") host = home;
  if (host.starts_with("~/") && !home.empty()) host = home + host.substr(1);
  host = AbsoluteDir(host, cfg.host_cwd);
  bool held = false;
  for (const auto& [letter, root] : cfg.mounts) {
    if (letter == cfg.program_drive || letter == cfg.working_dir_drive || root.empty()) continue;
    held = held || Holds(root, host);
  }
  if (!held) return std::nullopt;
  // A run started in that directory starts on the drive that holds it, in its DOS path.
  PosixDosConfig probe = cfg;
  probe.host_cwd = host;
  PosixDos dos(std::move(probe));
  std::optional<Str67> cur = dos.CurrentDir(0);
  if (!cur) return std::nullopt;
  std::string path(1, static_cast<char>('A' + dos.CurrentDrive() - 1));
  path += ":\\";
  path += SjisToUtf8(cur->view());
  return path;
}

// The mounts of this run for every later one: the drives file beside the configuration, unless
// there is one already (this run read it) or nothing is mounted. What was done, for the report.
std::string SaveMounts(const PosixDosConfig& cfg, const std::string& dir) {
  std::vector<std::pair<char, std::string>> mounts;
  for (const auto& [letter, root] : cfg.mounts) {
    if (letter == cfg.program_drive || letter == cfg.working_dir_drive || root.empty()) continue;
    mounts.emplace_back(letter, root);
  }
  if (mounts.empty()) return {};
  const std::string path = JoinHost(dir, std::string(kDrivesFileName));
  if (!cfg.drives_file.empty()) {
    return "qiv98: " + cfg.drives_file + " is there already; it is not changed\n";
  }
  const std::string why = WriteNewHostFile(path, DrivesFileText(mounts));
  if (!why.empty()) {
    return "qiv98: cannot write " + path + ": " + why + "; the drives are this run's only\n";
  }
  std::string report = "qiv98: wrote " + path + ": every run mounts";
  for (const auto& [letter, root] : mounts) report += " " + std::string(1, letter) + ": " + root;
  return report + "\n";
}

}  // namespace

StatusOr<std::string> InitConfiguration(const PosixDosConfig& cfg, std::string_view log_dir_arg) {
  std::string log_dir(log_dir_arg);
  if (!log_dir.empty() && !LooksLikeDosPath(log_dir)) {
    std::optional<std::string> dos = DosPathOfHostDir(cfg, log_dir);
    if (!dos) {
      return Status::Error(
          2, log_dir +
                 " is on no drive you mounted: mount its disk first (QIV98_DRIVE_A=DIR in the "
                 "environment, or --drive=A:DIR) or give a DOS path such as A:\\LOG");
    }
    log_dir = *dos;
  }
  const std::string dir = ProgramDriveDir(cfg);
  if (dir.empty()) {
    return Status::Error(1, "the program drive has no directory (set QIV98_HOME or HOME)");
  }
  const std::string own = cfg.program_name_upper + ".CFG";
  if (std::optional<std::string> there = FindAnyCase(dir, {own, "QIV.CFG"})) {
    return Status::Error(1, *there + " is there already; it is not overwritten");
  }
  if (!MakeHostDirectories(dir)) {
    return Status::Error(1, "cannot make the directory " + dir + ": " + std::strerror(errno));
  }
  const std::string path = dir + "/" + own;
  const std::string why = WriteNewHostFile(path, StarterConfiguration(log_dir));
  if (!why.empty()) {
    return Status::Error(1, "cannot write " + path + ": " + why);
  }
  std::string report = "qiv98: wrote " + path + "\n";
  if (log_dir.empty()) {
    report +=
        "It has no LOGDIR line: qiv98 browses the root of the drive it starts on (C:, the\n"
        "current directory, when no drive you mounted holds it). Set LOGDIR to your logs.\n";
  } else {
    report += "Its log directory is " + log_dir + ".\n";
    // A run on a drive that is not mounted ends in the log directory's not-found message alone.
    const char letter = Upper(log_dir.substr(0, 1))[0];
    if (!cfg.mounts.contains(letter)) {
      const std::string d(1, letter);
      report += d + ": is not mounted now: mount its disk before you run qiv98\n(QIV98_DRIVE_" + d +
                "=DIR in the environment or --drive=" + d + ":DIR for one run, a line \"" + d +
                ": DIR\" in " + JoinHost(dir, std::string(kDrivesFileName)) + " for every run).\n";
    }
  }
  report += SaveMounts(cfg, dir);
  report += "Check it with: qiv98 --check-config    The file format: man 5 qiv98.cfg\n";
  return report;
}

std::string UnmountedLogDriveHint(const PosixDosConfig& cfg, std::string_view log_dir) {
  if (log_dir.size() < 2 || log_dir[1] != ':') return {};
  const char letter = static_cast<char>(log_dir[0] & ~0x20);
  if (letter < 'A' || letter > 'Z' || cfg.mounts.contains(letter)) return {};
  const std::string d(1, letter);
  std::string file = ProgramDriveDir(cfg);
  file = file.empty() ? std::string(kDrivesFileName) : JoinHost(file, std::string(kDrivesFileName));
  return "qiv98: drive " + d + ": is not mounted: QIV98_DRIVE_" + d + "=DIR or --drive=" + d +
         ":DIR mounts it for one run, a line \"" + d + ": DIR\" in " + file + " for every run\n";
}

std::string NoConfigurationHint(const PosixDosConfig& cfg) {
  std::string dir = ProgramDriveDir(cfg);
  if (dir.empty()) dir = "the program drive";
  return "qiv98: no configuration file; qiv98 --init writes a starter one to " + dir +
         " (man 5 qiv98.cfg)\n";
}

}  // namespace qiv
