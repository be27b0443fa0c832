#include "search/text_reader.h"

#include <cstring>

#include "platform/encoding.h"
#include "search/sjis_bytes.h"

namespace qiv {

namespace {

// The offset just past the last line end of text that is surely whole (a CR at the very end may
// be the first half of CR LF): 0 when there is none.
std::size_t LastLineEnd(std::string_view text) {
  for (std::size_t i = text.size(); i > 0; --i) {
    const char c = text[i - 1];
    if (c == '\n') return i;
    if (c == '\r' && i < text.size()) return i;
  }
  return 0;
}

}  // namespace

TextReader::TextReader(ByteFile& file, char* buffer, std::mutex* lock)
    : file_(file), buf_(buffer), lock_(file.ReadsOnAnyThread() ? nullptr : lock) {}

long TextReader::Read(std::size_t n) {
  long r = 0;
  {
    std::unique_lock<std::mutex> g;
    if (lock_ != nullptr) g = std::unique_lock<std::mutex>(*lock_);
    r = file_.Read(buf_ + len_, n);
  }
  if (r < 0) {
    failed_ = true;
    return r;
  }
  bytes_read_ += static_cast<std::uint64_t>(r);
  return r;
}

bool TextReader::Next(std::string_view& region) {
  // What the last region took goes.
  std::memmove(buf_, buf_ + taken_, len_ - taken_);
  len_ -= taken_;
  taken_ = 0;
  if (!started_) {
    // The first MiB (or the whole of a shorter file) decides UTF-8 or Shift-JIS.
    started_ = true;
    while (len_ < kChunk && !eof_) {
      const long n = Read(kChunk - len_);
      if (n < 0) return false;
      if (n == 0) eof_ = true;
      len_ += static_cast<std::size_t>(n);
    }
    Utf8FileCheck check;
    check.Feed(std::string_view(buf_, len_));
    utf8_ = eof_ ? check.ConvertToSjis() : check.ValidSoFar();
    if (!utf8_) {
      if (const void* z = std::memchr(buf_, 0x1A, len_)) {
        len_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_);
        eof_ = true;
      }
    }
  }
  for (;;) {
    const std::string_view text(buf_, len_);
    if (eof_) {
      if (len_ == 0) return false;
      region = text;
      taken_ = len_;
      return true;
    }
    std::size_t cut = LastLineEnd(text);
    if (cut == 0 && len_ == kBufferSize) {
      cut = len_ - 8;  // a piece of a line longer than the buffer, cut on a character
      while (cut > 0 && !BeginsCharacter(text, 0, cut)) --cut;
    }
    if (cut > 0 && (len_ >= kChunk || cut == len_)) {
      region = text.substr(0, cut);
      taken_ = cut;
      return true;
    }
    const std::size_t room = kBufferSize - len_;
    const long n = Read(room < kChunk ? room : kChunk);
    if (n < 0) return false;
    if (n == 0) {
      eof_ = true;
      continue;
    }
    std::string_view fresh(buf_ + len_, static_cast<std::size_t>(n));
    len_ += static_cast<std::size_t>(n);
    if (!utf8_) {
      if (const void* z = std::memchr(fresh.data(), 0x1A, fresh.size())) {
        len_ = static_cast<std::size_t>(static_cast<const char*>(z) - buf_);
        eof_ = true;
      }
    }
  }
}

}  // namespace qiv
