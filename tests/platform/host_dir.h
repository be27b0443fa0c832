// A temporary host directory tree for the tests of the host stand-in, removed afterwards.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace qiv::testing {

class HostDir {
 public:
  HostDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qivdosXXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    if (made != nullptr) path_ = made;
  }
  ~HostDir() {
    std::error_code ec;
    // Restore permissions the test took away so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(path_.c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
  }
  HostDir(const HostDir&) = delete;
  HostDir& operator=(const HostDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

  void Dir(std::string_view rel) const { std::filesystem::create_directories(*this / rel); }
  void File(std::string_view rel, std::string_view contents = "") const {
    int fd = ::open((*this / rel).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    if (!contents.empty() && ::write(fd, contents.data(), contents.size()) < 0) {
      // the test's expectations will show it
    }
    ::close(fd);
  }
  void Link(std::string_view target, std::string_view rel) const {
    if (::symlink(std::string(target).c_str(), (*this / rel).c_str()) != 0) {
      // the test's expectations will show it
    }
  }
  // Sets a path's modification time (seconds since 1970).
  void Touch(std::string_view rel, long seconds) const {
    timespec t[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, (*this / rel).c_str(), t, AT_SYMLINK_NOFOLLOW);
  }
  // Makes a directory's listing settle at once (its last change long ago).
  void Settle(std::string_view rel = "") const {
    std::string p = rel.empty() ? path_ : *this / rel;
    timespec t[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ::utimensat(AT_FDCWD, p.c_str(), t, 0);
  }

 private:
  std::string path_;
};

}  // namespace qiv::testing
