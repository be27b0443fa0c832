#include "platform/image/image_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/encoding.h"
#include "platform/host_env.h"
#include "platform/write_all.h"

namespace qiv {

namespace {

constexpr const char* kLockName = "lock";
constexpr const char* kKeptName = "kept";
// A run directory this young may be one whose run has not taken its lock yet.
constexpr long kYoungSeconds = 10;

// Why `path` is no directory of our own, or empty when it is one (made when missing).
std::string NotOwnDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot make " + path + ": " + std::strerror(errno);
  }
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return path + " is a symbolic link";
  if (!S_ISDIR(st.st_mode)) return path + " is not a directory";
  if (st.st_uid != ::geteuid()) return path + " belongs to another user";
  if ((st.st_mode & 077) != 0) return path + " is open to other users";
  return {};
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

void RemoveTree(const std::string& path) {
  ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

std::time_t Now() {
  return std::time(nullptr);
}

// Whether run directory `dir` belongs to a run that has ended: its lock is free, or it has none
// and is not young. A directory of kept copies counts as ended once older than a day.
bool Ended(const std::string& dir, const struct stat& st) {
  if (Now() - st.st_mtime < kYoungSeconds) return false;
  const int fd = ::open((dir + "/" + kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (!free) return false;
  }
  struct stat kept;
  if (::lstat((dir + "/" + kKeptName).c_str(), &kept) == 0) {
    return Now() - kept.st_mtime >= ImageCopies::kKeepSeconds;
  }
  return true;
}

// Removes the run directories of ended runs in `area`, except `own`.
void CleanArea(const std::string& area, const std::string& own) {
  DIR* d = ::opendir(area.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (!name.starts_with("run-")) continue;
    const std::string dir = area + "/" + name;
    struct stat st;
    if (dir == own || ::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    if (Ended(dir, st)) RemoveTree(dir);
  }
  ::closedir(d);
}

// The local time of a DOS packed date and time, or -1.
std::time_t DosTime(std::uint32_t t) {
  struct tm lt = {};
  lt.tm_year = static_cast<int>(t >> 25) + 80;
  lt.tm_mon = static_cast<int>((t >> 21) & 15) - 1;
  lt.tm_mday = static_cast<int>((t >> 16) & 31);
  lt.tm_hour = static_cast<int>((t >> 11) & 31);
  lt.tm_min = static_cast<int>((t >> 5) & 63);
  lt.tm_sec = static_cast<int>(t & 31) * 2;
  lt.tm_isdst = -1;
  return std::mktime(&lt);
}

// Writes the copy of an entry; why not, or empty.
std::string CopyFile(ImageDrive& drive, const FatDirEntry& e, const std::string& host) {
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0) {
    return S_ISREG(st.st_mode) ? std::string() : host + " is in the way";  // copied before
  }
  std::string bytes;
  if (!drive.ReadWhole(e, bytes)) return "cannot read it from the image";
  const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::string("cannot make ") + host + ": " + std::strerror(errno);
  std::string why;
  if (!WriteAll(fd, bytes) || ::fchmod(fd, 0444) != 0) {
    why = std::string("cannot write ") + host + ": " + std::strerror(errno);
  }
  const std::time_t t = DosTime(e.time);
  if (t != static_cast<std::time_t>(-1)) {
    timespec times[2] = {{t, 0}, {t, 0}};
    ::futimens(fd, times);
  }
  if (::close(fd) != 0 && why.empty()) {
    why = std::string("cannot write ") + host + ": " + std::strerror(errno);
  }
  if (!why.empty()) ::unlink(host.c_str());
  return why;
}

}  // namespace

std::string ImageCopies::BaseFor(const std::vector<std::string>& env_utf8) {
  std::string runtime = HostEnvValue(env_utf8, "XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime + "/qiv98";
  return TmpFor(env_utf8) + "/qiv98-" + std::to_string(::geteuid());
}

std::string ImageCopies::TmpFor(const std::vector<std::string>& env_utf8) {
  std::string tmp = HostEnvValue(env_utf8, "TMPDIR");
  return tmp.empty() ? std::string("/tmp") : tmp;
}

ImageCopies::~ImageCopies() {
  if (run_dir_.empty()) return;
  if (keep_) {
    // The day the copies are kept for starts now.
    const int fd = ::open((run_dir_ + "/" + kKeptName).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  } else {
    RemoveTree(run_dir_);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Status ImageCopies::MakeRunDir() {
  if (!run_dir_.empty()) return Status();
  const std::string uid = std::to_string(::geteuid());
  std::string area = base_;
  const std::string why = NotOwnDir(area);
  // The private areas that earlier runs had to make: what they left is looked at too.
  const std::string private_prefix = "qiv98-" + uid + "-";
  if (DIR* d = ::opendir(tmp_.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (!name.starts_with(private_prefix)) continue;
      const std::string dir = tmp_ + "/" + name;
      struct stat st;
      if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        continue;
      }
      CleanArea(dir, "");
      ::rmdir(dir.c_str());  // only when nothing is left in it
    }
    ::closedir(d);
  }
  if (!why.empty()) {
    // Not ours (another user made it first, a link): a private area of this run.
    std::string tmpl = tmp_ + "/" + private_prefix + "XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
      return Status::Error(kErrAccessDenied, "no copy area: " + why +
                                                 ", and no private one: " + std::strerror(errno));
    }
    area = tmpl;
  } else {
    CleanArea(area, "");
  }
  std::string tmpl = area + "/run-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    return Status::Error(kErrAccessDenied,
                         "cannot make a directory in " + area + ": " + std::strerror(errno));
  }
  run_dir_ = tmpl;
  lock_fd_ = ::open((run_dir_ + "/" + kLockName).c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock_fd_ >= 0) ::flock(lock_fd_, LOCK_EX | LOCK_NB);
  return Status();
}

std::string ImageCopies::NameIn(const std::string& dir, std::string_view dos) {
  auto& names = names_[dir];
  for (const auto& [host, owner] : names) {
    if (owner == dos) return host;
  }
  const std::string utf8 = SjisToUtf8(dos);
  std::string name = utf8;
  const std::size_t dot = utf8.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? utf8 : utf8.substr(0, dot);
  const std::string ext = stem.size() == utf8.size() ? std::string() : utf8.substr(stem.size());
  for (int n = 2; names.count(name) != 0; ++n) {
    name = stem + "~" + std::to_string(n) + ext;
  }
  names.emplace(name, std::string(dos));
  return name;
}

StatusOr<std::string> ImageCopies::HostPath(char letter, ImageDrive& drive,
                                            const std::vector<std::string_view>& comps,
                                            bool trailing_slash) {
  if (Status s = MakeRunDir(); !s.ok()) return s;
  std::string host = run_dir_ + "/" + NameIn(run_dir_, std::string(1, letter));
  std::string why = NotOwnDir(host);
  bool exists = true;  // whether `host` so far is a directory of the drive
  for (std::size_t i = 0; i < comps.size() && why.empty(); ++i) {
    const FatDirEntry* e = nullptr;
    if (exists) {
      std::vector<std::string_view> parent(comps.begin(), comps.begin() + i);
      if (const ImageDrive::Dir* d = drive.FindDir(parent)) e = d->Find(comps[i]);
    }
    host += "/" + NameIn(host, comps[i]);
    if (e != nullptr && e->dir()) {
      why = NotOwnDir(host);
    } else {
      if (e != nullptr) {
        why = CopyFile(drive, *e, host);
        if (!why.empty()) {
          std::string dos(1, letter);
          dos += ":";
          for (std::size_t k = 0; k <= i; ++k) dos += "\\" + std::string(comps[k]);
          why = "no copy of " + SjisToUtf8(dos) + ": " + why;
        }
      }
      exists = false;
    }
  }
  if (!why.empty()) return Status::Error(kErrAccessDenied, why);
  if (trailing_slash && host.back() != '/') host.push_back('/');
  return host;
}

}  // namespace qiv
