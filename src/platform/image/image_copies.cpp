#include "platform/image/image_copies.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/encoding.h"
#include "platform/host_env.h"
#include "platform/write_all.h"

namespace qiv {

namespace {

// A directory of our own: made when missing, and no link, no other user's, nobody else's to
// write into.
bool OwnDir(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 022) == 0;
}

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

std::string ImageCopies::BaseFor(const std::vector<std::string>& env_utf8) {
  std::string runtime = HostEnvValue(env_utf8, "XDG_RUNTIME_DIR");
  if (!runtime.empty()) return runtime + "/qiv98";
  std::string tmp = HostEnvValue(env_utf8, "TMPDIR");
  if (tmp.empty()) tmp = "/tmp";
  return tmp + "/qiv98-" + std::to_string(::geteuid());
}

ImageCopies::~ImageCopies() {
  if (!run_dir_.empty() && !keep_) {
    ::nftw(run_dir_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
  }
}

bool ImageCopies::MakeRunDir() {
  if (!run_dir_.empty()) return true;
  // A runtime directory that is not there (or not ours) leaves the temporary directory.
  std::string base = base_;
  if (!OwnDir(base)) {
    base = "/tmp/qiv98-" + std::to_string(::geteuid());
    if (!OwnDir(base)) return false;
  }
  std::string tmpl = base + "/run-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) return false;
  run_dir_ = tmpl;
  return true;
}

bool ImageCopies::CopyFile(ImageDrive& drive, const FatDirEntry& e, const std::string& host) {
  struct stat st;
  if (::lstat(host.c_str(), &st) == 0) return S_ISREG(st.st_mode);  // copied before
  std::string bytes;
  if (!drive.ReadWhole(e, bytes)) return false;
  int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes) && ::fchmod(fd, 0444) == 0;
  // The entry's time (local time, as DOS keeps it) as the copy's modification time.
  struct tm lt = {};
  lt.tm_year = static_cast<int>(e.time >> 25) + 80;
  lt.tm_mon = static_cast<int>((e.time >> 21) & 15) - 1;
  lt.tm_mday = static_cast<int>((e.time >> 16) & 31);
  lt.tm_hour = static_cast<int>((e.time >> 11) & 31);
  lt.tm_min = static_cast<int>((e.time >> 5) & 63);
  lt.tm_sec = static_cast<int>(e.time & 31) * 2;
  lt.tm_isdst = -1;
  time_t t = std::mktime(&lt);
  if (t != static_cast<time_t>(-1)) {
    timespec times[2] = {{t, 0}, {t, 0}};
    ::futimens(fd, times);
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(host.c_str());
  return ok;
}

std::string ImageCopies::HostPath(char letter, ImageDrive& drive,
                                  const std::vector<std::string_view>& comps, bool trailing_slash) {
  if (!MakeRunDir()) return {};
  std::string host = run_dir_ + "/" + std::string(1, letter);
  if (!OwnDir(host)) return {};
  bool exists = true;  // whether `host` so far is a directory of the drive
  for (std::size_t i = 0; i < comps.size(); ++i) {
    const FatDirEntry* e = nullptr;
    if (exists) {
      std::vector<std::string_view> parent(comps.begin(), comps.begin() + i);
      if (const ImageDrive::Dir* d = drive.FindDir(parent)) e = d->Find(comps[i]);
    }
    host += "/" + SjisToUtf8(comps[i]);
    if (e != nullptr && e->dir()) {
      if (!OwnDir(host)) return {};
    } else {
      if (e != nullptr) CopyFile(drive, *e, host);
      exists = false;
    }
  }
  if (trailing_slash && host.back() != '/') host.push_back('/');
  return host;
}

}  // namespace qiv
