#include "platform/posix/posix_dos_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/dos_text.h"
#include "platform/encoding.h"
#include "platform/posix/host_file.h"

namespace qiv {

namespace {

// The most of a text file that is read. The texts the system reads (configuration, index and
// companion files) are a few KiB; the rest of a larger file, which no reader could use, is not
// read, so that a huge or sparse file costs a bounded time (a line without end is skipped only so
// far).
constexpr std::size_t kTextLimit = 16 * 1024 * 1024;

// A host text file: after the head, the file read on from where the head ends.
class PosixText : public DosTextFile {
 public:
  PosixText(int fd, bool utf8, bool failed, std::string head, bool whole)
      : DosTextFile(utf8, failed, std::move(head), whole, 64 * 1024), fd_(fd) {
    read_ = head_size();
    if (whole && fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~PosixText() override {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  long ReadOn(char* buf, std::size_t n) override {
    if (fd_ < 0 || read_ >= kTextLimit) return 0;
    n = std::min<std::size_t>(n, kTextLimit - read_);
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r > 0) read_ += static_cast<std::size_t>(r);
      if (r >= 0 || errno != EINTR) return static_cast<long>(r);
    }
  }

  int fd_;
  std::size_t read_ = 0;  // bytes read from the file since its start
};

// A host file read as it is stored, through a descriptor of its own.
class PosixBytes : public ByteFile {
 public:
  explicit PosixBytes(int fd) : fd_(fd) {}
  ~PosixBytes() override { ::close(fd_); }
  PosixBytes(const PosixBytes&) = delete;
  PosixBytes& operator=(const PosixBytes&) = delete;

  long Read(char* buf, std::size_t n) override {
    for (;;) {
      ssize_t r = ::read(fd_, buf, n);
      if (r >= 0 || errno != EINTR) return static_cast<long>(r);
    }
  }
  long ReadAt(char* buf, std::size_t n, std::uint64_t offset) override {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, buf + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return -1;
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return static_cast<long>(got);
  }
  bool ReadsOnAnyThread() const override { return true; }

 private:
  int fd_;
};

}  // namespace

StatusOr<std::unique_ptr<ByteFile>> OpenHostBytes(const std::string& host_path) {
  int fd = OpenRegularFile(host_path.c_str(), O_RDONLY);
  if (fd < 0) {
    return DosFailure(errno == EACCES || errno == EPERM ? kErrFileNotFound : OpenErrorCode(errno));
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<PosixBytes>(fd);
}

int OpenErrorCode(int err) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case ENOTDIR:
      return kErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
      return kErrAccessDenied;
    default:
      return kErrGeneralFailure;
  }
}

namespace {

// Whether a file is to be read as UTF-8 is decided by its first kCheckLimit bytes (all of a text
// the system reads, in practice): a file that fits the buffer is read only in this pass; of a
// longer one only the first buffer is kept when its bytes already show that it is not UTF-8, else
// it is read again from its start. So opening costs at most kCheckLimit bytes of reading,
// whatever the file's size.
constexpr std::size_t kBuffer = 64 * 1024;
constexpr std::size_t kCheckLimit = 1024 * 1024;

// What the reading at opening found.
struct FirstRead {
  std::string head;  // the bytes read, when the reading goes on from them
  bool failed = false;
  bool whole = false;  // the file is all in `head`
  bool cut = false;    // the check stopped at kCheckLimit
  Utf8FileCheck check;
};

// Reads the first buffer into `buf` and checks it; returns the number of bytes read.
std::size_t ReadFirstBuffer(int fd, char* buf, FirstRead& r) {
  std::size_t len = 0;
  while (len < kBuffer) {
    ssize_t n = ::read(fd, buf + len, kBuffer - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.failed = true;
      break;
    }
    if (n == 0) {
      r.whole = true;
      break;
    }
    r.check.Feed(std::string_view(buf + len, static_cast<std::size_t>(n)));
    len += static_cast<std::size_t>(n);
    if (r.check.Invalid()) break;
  }
  return len;
}

// Longer than the buffer and UTF-8 so far: more decides, then the reading starts over.
void CheckOnward(int fd, char* buf, std::size_t checked, FirstRead& r) {
  while (!r.check.Invalid()) {
    if (checked >= kCheckLimit) {
      r.cut = true;
      break;
    }
    ssize_t n = ::read(fd, buf, std::min(kBuffer, kCheckLimit - checked));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.failed = true;
      break;
    }
    if (n == 0) break;
    r.check.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    checked += static_cast<std::size_t>(n);
  }
  if (!r.failed && ::lseek(fd, 0, SEEK_SET) != 0) r.failed = true;
}

}  // namespace

StatusOr<std::unique_ptr<TextFile>> OpenHostText(const std::string& host_path) {
  int fd = OpenRegularFile(host_path.c_str(), O_RDONLY);
  if (fd < 0) {
    // A file the process may not read is not there, as DOS has no unreadable files.
    return DosFailure(errno == EACCES || errno == EPERM ? kErrFileNotFound : OpenErrorCode(errno));
  }
  FirstRead r;
  // The buffer is not cleared: only the pages the file's bytes are read into are touched, a few
  // KiB for the files the system reads.
  std::unique_ptr<char[]> buf(new char[kBuffer]);
  const std::size_t len = ReadFirstBuffer(fd, buf.get(), r);
  if (r.failed || r.whole || r.check.Invalid()) {
    r.head.assign(buf.get(), len);
  } else {
    CheckOnward(fd, buf.get(), len, r);
  }
  buf.reset();
  const bool utf8 = r.cut ? r.check.ValidSoFar() : r.check.ConvertToSjis();
  return std::make_unique<PosixText>(fd, utf8, r.failed, std::move(r.head), r.whole);
}

}  // namespace qiv
