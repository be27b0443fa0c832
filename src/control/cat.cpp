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

constexpr std::size_t kBlock = 64 * 1024;
// After its first byte above 7Fh a text is read this far before it is taken for UTF-8.
constexpr std::size_t kWindow = 64 * 1024;

// One file's way from its bytes to UTF-8 output, block by block. A text whose bytes are all
// below 80h goes through the screen's rules (as Shift-JIS) as they come; at its first higher
// byte the next 64 KiB decide: valid UTF-8 is passed as it is (from there on, while it stays
// valid), anything else is Shift-JIS.
class CatStream {
 public:
  explicit CatStream(GlyphTable& glyphs) : writer_(glyphs) {}

  // Appends the output for the next bytes; false once the text has ended (its Ctrl-Z).
  bool Feed(std::string_view bytes, std::string& out) {
    if (mode_ == Mode::kAscii) {
      std::size_t high = 0;
      while (high < bytes.size() && static_cast<unsigned char>(bytes[high]) < 0x80) ++high;
      check_.Feed(bytes.substr(0, high));
      if (!writer_.Feed(bytes.substr(0, high), out)) return false;
      if (high == bytes.size()) return true;
      mode_ = Mode::kDeciding;
      bytes.remove_prefix(high);
    }
    switch (mode_) {
      case Mode::kDeciding:
        pending_.append(bytes);
        check_.Feed(bytes);
        if (check_.Invalid()) {
          mode_ = Mode::kSjis;
          return Flush(false, out);
        }
        if (pending_.size() >= kWindow) {
          mode_ = Mode::kUtf8;
          return Flush(true, out);
        }
        return true;
      case Mode::kUtf8:
        check_.Feed(bytes);
        if (!check_.Invalid()) {
          out.append(bytes);
          return true;
        }
        mode_ = Mode::kSjis;
        return writer_.Feed(bytes, out);
      default:
        return writer_.Feed(bytes, out);
    }
  }

  // The end of the file.
  void Finish(std::string& out) {
    if (mode_ == Mode::kDeciding) Flush(check_.ValidSoFar(), out);
    if (mode_ != Mode::kUtf8) writer_.Finish(out);
  }

 private:
  enum class Mode { kAscii, kDeciding, kUtf8, kSjis };

  bool Flush(bool utf8, std::string& out) {
    bool going = true;
    if (utf8) {
      out += pending_;
    } else {
      going = writer_.Feed(pending_, out);
    }
    pending_.clear();
    pending_.shrink_to_fit();
    return going;
  }

  SjisTextWriter writer_;
  Utf8FileCheck check_;
  Mode mode_ = Mode::kAscii;
  std::string pending_;  // the bytes being decided on
};

}  // namespace

int CatFiles(const std::vector<std::string>& files, bool ambiguous_wide, int out_fd, int err_fd) {
  EnsureUtf8Locale();
  GlyphTable glyphs(ambiguous_wide);
  std::vector<std::string> names = files;
  if (names.empty()) names.push_back("-");
  int status = 0;
  std::string buf(kBlock, '\0');
  std::string out;
  for (const std::string& name : names) {
    const bool stdin_file = name == "-";
    const int fd = stdin_file ? 0 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      WriteAll(err_fd, "qiv98: " + name + ": " + std::strerror(errno) + "\n");
      status = 1;
      continue;
    }
    CatStream stream(glyphs);
    bool going = true;
    while (going) {
      const ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        WriteAll(err_fd, "qiv98: " + name + ": " + std::strerror(errno) + "\n");
        status = 1;
      }
      out.clear();
      // The end of the file, or of the text at its Ctrl-Z (the rest is not read).
      if (n <= 0 || !stream.Feed(std::string_view(buf.data(), static_cast<std::size_t>(n)), out)) {
        stream.Finish(out);
        going = false;
      }
      if (!out.empty() && !WriteAll(out_fd, out)) {
        WriteAll(err_fd, std::string("qiv98: write error: ") + std::strerror(errno) + "\n");
        if (!stdin_file) ::close(fd);
        return 29;  // a write fault, as for every other output of the program
      }
    }
    if (!stdin_file) ::close(fd);
  }
  return status;
}

}  // namespace qiv
