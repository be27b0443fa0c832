#include "control/cat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/encoding.h"
#include "platform/terminal/glyphs.h"
#include "platform/terminal/sjis_text.h"
#include "platform/write_all.h"

namespace qiv {
namespace {

// The whole file; false with errno set when it cannot be read.
bool ReadAll(int fd, std::string& data) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

int CatFiles(const std::vector<std::string>& files, bool ambiguous_wide, int out_fd, int err_fd) {
  EnsureUtf8Locale();
  GlyphTable glyphs(ambiguous_wide);
  std::vector<std::string> names = files;
  if (names.empty()) names.push_back("-");
  int status = 0;
  for (const std::string& name : names) {
    const bool stdin_file = name == "-";
    const int fd = stdin_file ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    std::string data;
    if (fd < 0 || !ReadAll(fd, data)) {
      const std::string msg = "qiv98: " + name + ": " + std::strerror(errno) + "\n";
      WriteAll(err_fd, msg);
      status = 1;
      if (fd > 0) ::close(fd);
      continue;
    }
    if (!stdin_file) ::close(fd);
    std::string out;
    Utf8FileCheck check;
    check.Feed(data);
    if (check.ConvertToSjis()) {
      out = std::move(data);  // already UTF-8
    } else {
      SjisTextWriter writer(glyphs);
      writer.Feed(data, out);
      writer.Finish(out);
    }
    if (!WriteAll(out_fd, out)) {
      const std::string msg = std::string("qiv98: write error: ") + std::strerror(errno) + "\n";
      WriteAll(err_fd, msg);
      return 29;  // a write fault, as for every other output of the program
    }
  }
  return status;
}

}  // namespace qiv
