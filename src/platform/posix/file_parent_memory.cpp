#include "platform/posix/file_parent_memory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/host_file.h"

namespace qiv {

namespace {

class Fd {
 public:
  // Only a regular file is the parent's memory: a FIFO or a device named instead never holds
  // the run.
  Fd(const std::string& path, int flags)
      : fd_(path.empty() ? -1 : OpenRegularFile(path.c_str(), flags)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

bool FileParentMemory::Write(std::uint32_t linear, std::string_view bytes) {
  Fd fd(path_, O_WRONLY);
  if (fd.get() < 0) return false;
  // The memory does not grow: bytes beyond the end of the file have no address to go to.
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 ||
      static_cast<std::uint64_t>(linear) + bytes.size() > static_cast<std::uint64_t>(st.st_size)) {
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd.get(), bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(linear) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool FileParentMemory::Read(std::uint32_t linear, char* out, std::size_t n) {
  Fd fd(path_, O_RDONLY);
  if (fd.get() < 0) return false;
  std::size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd.get(), out + done, n - done,
                        static_cast<off_t>(linear) + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;  // a fault, or the memory ends before the bytes asked for
    done += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace qiv
