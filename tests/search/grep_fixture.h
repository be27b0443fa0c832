// A run of --grep over an in-memory drive, with what it wrote and its exit status.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "doubles/memory_dos.h"
#include "platform/encoding.h"
#include "search/grep.h"
#include "search/grep_options.h"

namespace qiv::testing {

// Shift-JIS bytes of UTF-8 text.
inline std::string Sj(std::string_view utf8) {
  return Utf8ToSjis(utf8);
}

struct GrepRun {
  std::string out;
  std::string err;
  int status = -1;
};

inline std::string ReadBack(int fd) {
  std::string s;
  ::lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    s.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return s;
}

// Runs `qiv98 --grep ARGS` with the log directory A:\LOG unless the arguments name paths.
inline GrepRun Grep(MemoryDos& dos, const std::vector<std::string>& args,
                    std::vector<std::string> default_paths = {"A:\\LOG"},
                    const IndexPlace* index = nullptr) {
  GrepOptions o = ParseGrepOptions(args);
  GrepRun r;
  if (!o.error.empty()) {
    r.err = o.error;
    r.status = 2;
    return r;
  }
  GrepIo io;
  io.out_fd = ::memfd_create("grep-out", 0);
  io.err_fd = ::memfd_create("grep-err", 0);
  io.index = index;
  r.status = RunGrep(dos, o, default_paths, io);
  r.out = ReadBack(io.out_fd);
  r.err = ReadBack(io.err_fd);
  return r;
}

}  // namespace qiv::testing
