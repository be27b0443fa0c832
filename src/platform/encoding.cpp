// Shift-JIS (CP932) and UTF-8 through the C library's iconv.
//
// Runs of convertible text go to iconv whole; only where iconv stops (a byte it cannot take, a
// character without a form on the other side) is the next character handled here, so that every
// input converts completely and in one pass.
#include "platform/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "textutil/counted_str.h"
#include "textutil/sjis.h"
#include "textutil/utf8.h"

namespace qiv {

namespace {

// "〓": the CP932 stand-in for a character it has no form for.
constexpr std::string_view kSjisGeta = "\x81\xAC";
// U+FFFD in UTF-8.
constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// One iconv conversion direction, opened for the length of one conversion call.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts as much of in[pos..end) as iconv takes, appending to out. Returns the position where
  // it stopped (end when all was taken).
  std::size_t Run(std::string_view in, std::size_t pos, std::size_t end, std::string& out) {
    if (!ok()) return pos;
    char buf[1024];
    // iconv's interface wants a mutable pointer but never writes through it.
    char* src = const_cast<char*>(in.data()) + pos;
    std::size_t left = end - pos;
    while (left > 0) {
      char* dst = buf;
      std::size_t room = sizeof buf;
      std::size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buf, static_cast<std::size_t>(dst - buf));
      if (r != static_cast<std::size_t>(-1)) break;
      if (errno != E2BIG) break;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return end - left;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const Utf8Lead l = Utf8LeadOf(ByteAt(s, i));
  if (l.need < 0) return 0;
  if (s.size() - i <= static_cast<std::size_t>(l.need)) return l.need == 0 ? 1 : 0;
  for (int k = 1; k <= l.need; ++k) {
    if (!IsUtf8Continuation(ByteAt(s, i), k, ByteAt(s, i + static_cast<std::size_t>(k)))) {
      return 0;
    }
  }
  return static_cast<std::size_t>(l.need) + 1;
}

void Utf8FileCheck::Feed(std::string_view piece) {
  if (!valid_) return;
  for (char ch : piece) {
    auto b = static_cast<std::uint8_t>(ch);
    if (need_ > 0) {
      if (b < lo_ || b > hi_) {
        valid_ = false;
        return;
      }
      --need_;
      lo_ = 0x80;
      hi_ = 0xBF;
      continue;
    }
    if (b < 0x80) continue;
    const Utf8Lead l = Utf8LeadOf(b);
    if (l.need < 0) {
      valid_ = false;
      return;
    }
    wide_ = true;
    need_ = l.need;
    lo_ = l.lo;
    hi_ = l.hi;
  }
}

bool Utf8FileCheck::ConvertToSjis() const {
  return valid_ && need_ == 0 && wide_;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = Utf8SequenceLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Utf8ToSjis(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  std::size_t n = s.size();
  // The converter is opened only when the text holds something other than ASCII.
  std::optional<Converter> conv;
  while (i < n) {
    std::uint8_t b = ByteAt(s, i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // A run of valid multi-byte sequences (ASCII in between included) goes to iconv together.
    std::size_t run_end = i;
    while (run_end < n) {
      std::size_t len = Utf8SequenceLength(s, run_end);
      if (len == 0) break;
      run_end += len;
    }
    if (run_end == i) {  // not valid UTF-8: the byte stands for itself
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (!conv) conv.emplace("CP932", "UTF-8");
    while (i < run_end) {
      i = conv->Run(s, i, run_end, out);
      if (i < run_end) {  // a character without a CP932 form
        out.append(kSjisGeta);
        i += Utf8SequenceLength(s, i);
      }
    }
  }
  return out;
}

std::string SjisToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 2);
  std::size_t i = 0;
  std::size_t n = s.size();
  std::optional<Converter> conv;
  while (i < n) {
    std::uint8_t b = ByteAt(s, i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (!conv) conv.emplace("UTF-8", "CP932");
    std::size_t stop = conv->Run(s, i, n, out);
    if (stop > i) {
      i = stop;
      continue;
    }
    // iconv took nothing here: a lone lead byte, a pair without a Unicode form, or a byte that is
    // no character. A lead byte with a proper trail byte is taken as one character; otherwise
    // the byte alone is replaced and the next byte is read afresh (it may be a line end).
    out.append(kUtf8Replacement);
    i += SjisCharLength(s, i);
  }
  return out;
}

std::string HostNameToSjis(std::string_view name) {
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<std::uint8_t>(c) < 0x80; });
  if (ascii || !IsValidUtf8(name)) return std::string(name);
  return Utf8ToSjis(name);
}

std::string FileTextToSjis(std::string_view contents) {
  if (!IsValidUtf8(contents)) return std::string(contents);
  // A byte-order mark written by some editors is no character of the text.
  if (contents.substr(0, 3) == "\xEF\xBB\xBF") contents.remove_prefix(3);
  bool wide = false;
  for (char c : contents) {
    if (static_cast<std::uint8_t>(c) > 0x7F) {
      wide = true;
      break;
    }
  }
  if (!wide) return std::string(contents);
  return Utf8ToSjis(contents);
}

}  // namespace qiv
