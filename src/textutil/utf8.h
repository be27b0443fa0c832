// The UTF-8 byte rule, in one place for every layer: what a byte that begins a sequence asks of
// the bytes after it (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
#pragma once

#include <cstdint>
#include <string_view>

namespace qiv {

struct Utf8Lead {
  int need;             // continuation bytes after it; -1 for a byte that begins no sequence
  std::uint8_t lo, hi;  // the range of the first continuation byte (the others are 80h-BFh)
};

constexpr Utf8Lead Utf8LeadOf(std::uint8_t b) {
  if (b < 0x80) return {0, 0x80, 0xBF};
  if (b >= 0xC2 && b <= 0xDF) return {1, 0x80, 0xBF};
  if (b == 0xE0) return {2, 0xA0, 0xBF};
  if (b == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (b >= 0xE1 && b <= 0xEF) return {2, 0x80, 0xBF};
  if (b == 0xF0) return {3, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {3, 0x80, 0xBF};
  if (b == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {-1, 0, 0};
}

// Whether b may follow the bytes of a sequence begun by `lead` as continuation byte `k` (from 1).
constexpr bool IsUtf8Continuation(std::uint8_t lead, int k, std::uint8_t b) {
  const Utf8Lead l = Utf8LeadOf(lead);
  return k == 1 ? b >= l.lo && b <= l.hi : b >= 0x80 && b <= 0xBF;
}

// The code point of `seq`, one whole valid sequence (its length as Utf8LeadOf gives it).
constexpr char32_t Utf8CodePoint(std::string_view seq) {
  const auto b0 = static_cast<std::uint8_t>(seq[0]);
  char32_t cp = seq.size() == 1 ? b0 : (b0 & (0x7F >> seq.size()));
  for (std::size_t k = 1; k < seq.size(); ++k) {
    cp = (cp << 6) | (static_cast<std::uint8_t>(seq[k]) & 0x3F);
  }
  return cp;
}

}  // namespace qiv
