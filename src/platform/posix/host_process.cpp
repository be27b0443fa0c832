/*
 * Copies the process's surroundings into a snapshot and wraps a few POSIX calls on descriptors,
 * directories and whole files. ReadHostProcess copies the environment strings, so a TZ that
 * ReadLocalZoneOnce sets afterwards stays out of the snapshot.
 */
#include "platform/posix/host_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/posix/host_file.h"
#include "platform/write_all.h"

extern char** environ;

namespace qiv {

namespace {

std::string WorkingDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
  return buf.data();
}

std::string BinaryDirectory() {
  std::vector<char> buf(PATH_MAX + 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  const std::string p(buf.data(), static_cast<std::size_t>(n));
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

HostProcess ReadHostProcess() {
  HostProcess h;
  for (char** e = environ; e && *e; ++e) h.environment.emplace_back(*e);
  h.cwd = WorkingDirectory();
  h.binary_dir = BinaryDirectory();
  return h;
}

void ReadLocalZoneOnce() {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

void KeepStandardDescriptors() {
  // Upward from 0, because open returns the lowest free number: with the lower ones filled,
  // /dev/null normally lands on fd itself, and dup2 is only for when it does not.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int n = ::open("/dev/null", O_RDONLY);
    if (n >= 0 && n != fd) {
      ::dup2(n, fd);
      ::close(n);
    }
  }
}

bool IsHostDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsHostTerminal(int fd) {
  return ::isatty(fd) == 1;
}

bool MakeHostDirectories(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::size_t slash = dir.rfind('/');
  // For "/a/b/c" this recurses to "/a/b" and then "/a", where the slash at 0 ends it.
  if (slash != std::string::npos && slash > 0 && !MakeHostDirectories(dir.substr(0, slash))) {
    return false;
  }
  // EEXIST covers a directory that another process made since the stat above.
  return ::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

std::vector<std::string> HostDirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  return names;
}

std::string WriteNewHostFile(const std::string& path, std::string_view text) {
  // O_EXCL fails on an existing file, so the unlink below can only remove one made here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return std::strerror(errno);
  bool ok = WriteAll(fd, text);
  // close can be the first to report a failed write.
  if (::close(fd) != 0) ok = false;
  if (ok) return {};
  // Read before unlink, which may change errno.
  const std::string why = std::strerror(errno);
  ::unlink(path.c_str());
  return why;
}

bool ReplaceHostFile(const std::string& path, std::string_view text) {
  // Mode 0600 applies only to a file made here; an existing one keeps its own.
  const int fd = OpenRegularFile(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, text);
  ::close(fd);
  return ok;
}

}  // namespace qiv
