#include "platform/dos_text.h"

#include <algorithm>
#include <utility>

#include "platform/encoding.h"

namespace qiv {

DosTextFile::DosTextFile(bool utf8, bool failed, std::string head, bool whole, std::size_t buffer)
    : utf8_(utf8),
      failed_(failed),
      whole_(whole),
      head_(std::move(head)),
      lines_([this](char* buf, std::size_t n) -> long { return Fill(buf, n); },
             whole ? head_.size() : buffer) {}

TextFile::Read DosTextFile::ReadLine(Str255& line) {
  if (failed_) return Read::kError;
  // A UTF-8 line shrinks when converted; 1024 bytes of it give more than 255 bytes of Shift-JIS,
  // so keeping that much loses nothing of the line's first 255 bytes.
  Read r = lines_.Next(text_, utf8_ ? 1024 : Str255::kCapacity);
  if (r == Read::kLine) line.Assign(utf8_ ? Utf8ToSjis(text_) : text_);
  return r;
}

long DosTextFile::Fill(char* buf, std::size_t n) {
  if (head_pos_ < head_.size()) {
    std::size_t k = std::min(n, head_.size() - head_pos_);
    std::copy_n(head_.data() + head_pos_, k, buf);
    head_pos_ += k;
    return static_cast<long>(k);
  }
  if (whole_) return 0;
  return ReadOn(buf, n);
}

}  // namespace qiv
