/*
 * Turns the text of the drives file into a list of mounts and back. ReadDrivesFile gathers the
 * file in memory up to a size limit and hands it to ParseDrivesFile, which drops the mounts found
 * so far at the first bad line, so a caller gets the whole list or an error. A letter given twice
 * stays in the list twice. DrivesFileText writes its heading as # lines, which the parser skips.
 */
#include "platform/posix/drives_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/errors.h"
#include "platform/posix/host_file.h"

namespace qiv {

namespace {

constexpr std::size_t kMaxDrivesFileBytes = 64 * 1024;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

DrivesFile ParseDrivesFile(std::string_view text) {
  DrivesFile f;
  int number = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a line feed takes all that is left; npos + 1 would wrap to 0 and the
    // loop would never end.
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    ++number;
    while (!line.empty() && (IsBlank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    // Clearing bit 5 makes "a" (61h) into "A" (41h), so either case names the drive.
    const char letter = static_cast<char>(line[0] & ~0x20);
    if (line.size() < 2 || line[1] != ':' || letter < 'A' || letter > 'Z') {
      f.mounts.clear();
      f.error = std::to_string(number) + ": \"" + std::string(line) +
                "\" is no mount (a line is a drive and a directory: A: /srv/pc98)";
      return f;
    }
    std::string_view path = line.substr(2);
    while (!path.empty() && IsBlank(path.front())) path.remove_prefix(1);
    if (path.empty()) {
      f.mounts.clear();
      f.error = std::to_string(number) + ": " + std::string(1, letter) + ": names no directory";
      return f;
    }
    f.mounts.emplace_back(letter, std::string(path));
  }
  return f;
}

std::string DrivesFileText(const std::vector<std::pair<char, std::string>>& mounts) {
  std::string text =
      "# The drives of every qiv98 run, one \"A: DIR\" a line (a host directory or a disk image).\n"
      "# QIV98_DRIVE_A=DIR in the environment and --drive=A:DIR override a line for that run.\n";
  for (const auto& [letter, path] : mounts) {
    // A line break in the path would split the mount into two lines when read back.
    if (path.find_first_of("\n\r") != std::string::npos) continue;
    text += std::string(1, letter) + ": " + path + "\n";
  }
  return text;
}

StatusOr<std::optional<DrivesFile>> ReadDrivesFile(const std::string& dir) {
  if (dir.empty()) return std::optional<DrivesFile>();
  const std::string path = dir + "/" + std::string(kDrivesFileName);
  const int fd = OpenRegularFile(path.c_str(), O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::optional<DrivesFile>();
    return Status::Error(kErrReadFault, path + ": " + std::strerror(errno));
  }
  std::string text;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may change errno, so it is saved first.
      const int err = errno;
      ::close(fd);
      return Status::Error(kErrReadFault, path + ": " + std::strerror(err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    // Checked after each block: exactly 65536 bytes still pass, and the text never grows more than
    // one buffer past that.
    if (text.size() > kMaxDrivesFileBytes) {
      ::close(fd);
      return Status::Error(kErrReadFault, path + ": larger than " +
                                              std::to_string(kMaxDrivesFileBytes / 1024) +
                                              " KiB, so no drives file");
    }
  }
  ::close(fd);
  DrivesFile file = ParseDrivesFile(text);
  // The parser's error begins with the line number, giving "DIR/drives:3: ...".
  if (!file.error.empty()) return Status::Error(kErrGeneralFailure, path + ":" + file.error);
  return std::optional<DrivesFile>(std::move(file));
}

}  // namespace qiv
