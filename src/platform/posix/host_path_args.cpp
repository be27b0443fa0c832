/*
 * Turns host paths given as arguments into DOS paths on the mounted drives. MountGrepHostPaths
 * comes first and adds a drive for an existing path that no mounted directory holds; GrepDosPaths
 * then needs the mounts with those additions to find each path's drive and its DOS name. Both
 * compare resolved paths, so a symlink in an argument or a mount root does not hide a match. An
 * argument that cannot be translated passes through unchanged.
 */
#include "platform/posix/host_path_args.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string_view>

#include "platform/encoding.h"

namespace qiv {

namespace {

std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  // realpath needs the path to exist, so an empty result also means "not there".
  if (::realpath(path.c_str(), buf) == nullptr) return {};
  return buf;
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The path below `root` ("" for root itself), or nothing when root does not hold it.
std::optional<std::string> Below(const std::string& root, const std::string& path) {
  if (path == root) return std::string();
  // The slash keeps "/a/b" from holding "/a/bc"; "/" already ends in one.
  const std::string prefix = root == "/" ? root : root + "/";
  if (!path.starts_with(prefix)) return std::nullopt;
  return path.substr(prefix.size());
}

// The mounted directory that holds a host path most deeply, with the rest of the path.
std::optional<std::pair<char, std::string>> DriveOf(const std::map<char, std::string>& mounts,
                                                    const std::string& real) {
  std::optional<std::pair<char, std::string>> best;
  std::size_t best_len = 0;
  for (const auto& [letter, root] : mounts) {
    if (!IsDir(root)) continue;  // an image holds no host paths
    const std::string r = RealPath(root);
    if (r.empty()) continue;
    std::optional<std::string> rest = Below(r, real);
    // Letters come in ascending order and only a longer root replaces the best, so of two drives
    // on one directory the lower letter wins.
    if (rest && (!best || r.size() > best_len)) {
      best = std::make_pair(letter, *rest);
      best_len = r.size();
    }
  }
  return best;
}

}  // namespace

// Any backslash makes an argument a DOS path, even in a relative name without a drive.
bool IsDosPathArgument(const std::string& arg) {
  const bool drive = arg.size() >= 2 && arg[1] == ':' &&
                     ((arg[0] >= 'A' && arg[0] <= 'Z') || (arg[0] >= 'a' && arg[0] <= 'z'));
  return drive || arg.find('\\') != std::string::npos;
}

void MountGrepHostPaths(PosixDosConfig& config, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (IsDosPathArgument(arg)) continue;
    const std::string real = RealPath(arg);
    // The mounts include drives added for earlier arguments, so a second file from the same
    // directory takes no new letter.
    if (real.empty() || DriveOf(config.mounts, real)) continue;
    // One level above the directory searched: "/home/u/src/a.c" and "/home/u/src" both mount
    // "/home/u", which leaves "src" as a name on the drive.
    const std::string dir = IsDir(real) ? Parent(real) : Parent(Parent(real));
    bool mounted = false;
    for (const auto& [letter, root] : config.mounts) mounted = mounted || RealPath(root) == dir;
    if (mounted) continue;
    // With Y to D all taken nothing is mounted, and GrepDosPaths hands the argument back as it
    // came.
    for (char letter = 'Y'; letter >= 'D'; --letter) {
      if (config.mounts.count(letter) == 0) {
        config.mounts[letter] = dir;
        break;
      }
    }
  }
}

std::vector<std::string> GrepDosPaths(PosixDos& dos, const std::map<char, std::string>& mounts,
                                      const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    const std::string real = IsDosPathArgument(arg) ? std::string() : RealPath(arg);
    std::optional<std::pair<char, std::string>> at;
    if (!real.empty()) at = DriveOf(mounts, real);
    if (!at) {
      out.push_back(arg);  // a DOS path, or a path that is not there (reported as missing)
      continue;
    }
    // Down the components by the DOS names whose host paths they are.
    std::string dos_path = std::string(1, at->first) + ":";
    // Candidates are compared as HostPath spells them, so the walk starts from its spelling of the
    // root, not from the resolved one.
    std::string host = dos.HostPath(dos_path + "\\").value_or("");
    while (!host.empty() && host.back() == '/') host.pop_back();
    std::string_view rest = at->second;
    bool found = true;
    while (!rest.empty() && found) {
      const std::size_t slash = rest.find('/');
      const std::string_view comp = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
      const std::string want = host + "/" + std::string(comp);
      found = false;
      FindEntry e;
      // Entries are matched by host path, not by name, since a DOS name can differ from the
      // host's; a component without a match ends the walk.
      std::unique_ptr<DirSearch> s = dos.FindFirst(dos_path + "\\*.*", kAttrDirectory, e);
      for (bool more = s != nullptr; more && !found; more = s->Next(e)) {
        if (e.name.view() == "." || e.name.view() == "..") continue;
        const std::string candidate = dos_path + "\\" + std::string(e.name.view());
        if (dos.HostPath(candidate).value_or("") == want) {
          dos_path = candidate;
          host = want;
          found = true;
        }
      }
    }
    // A bare "Y:" means the drive's current directory, so the root gets its backslash.
    out.push_back(found ? SjisToUtf8(dos_path.size() == 2 ? dos_path + "\\" : dos_path) : arg);
  }
  return out;
}

std::vector<std::string> MountEnvironment(const std::map<char, std::string>& mounts) {
  std::vector<std::string> env;
  for (const auto& [letter, root] : mounts) {
    // Drive Y on "/home/u" gives "QIV98_DRIVE_Y=/home/u".
    env.push_back(std::string("QIV98_DRIVE_") + letter + "=" + root);
  }
  return env;
}

}  // namespace qiv
