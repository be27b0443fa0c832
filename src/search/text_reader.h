// A file read for searching, in regions that end at a line end: the text as the system reads it
// (a file that is UTF-8 by its first MiB is UTF-8, any other is Shift-JIS and ends at its Ctrl-Z),
// in bounded memory (a line longer than a MiB comes in pieces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "platform/dos.h"

namespace qiv {

class TextReader {
 public:
  static constexpr std::size_t kChunk = 1 << 20;
  static constexpr std::size_t kMaxLine = 1 << 20;
  static constexpr std::size_t kBufferSize = kChunk + kMaxLine;

  // `buffer` holds kBufferSize bytes; `lock` is held around each read of a file that cannot be
  // read on any thread (null: none needed).
  TextReader(ByteFile& file, char* buffer, std::mutex* lock);

  // The next region: true with `region` set, false at the end of the text or on a read fault.
  bool Next(std::string_view& region);
  bool utf8() const { return utf8_; }
  bool failed() const { return failed_; }
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  // Reads up to n bytes after what the buffer holds; false on a fault.
  long Read(std::size_t n);

  ByteFile& file_;
  char* buf_;
  std::mutex* lock_;
  std::size_t len_ = 0;    // bytes in the buffer
  std::size_t taken_ = 0;  // of them, handed out in the last region
  bool started_ = false;
  bool eof_ = false;
  bool utf8_ = false;
  bool failed_ = false;
  std::uint64_t bytes_read_ = 0;
};

}  // namespace qiv
