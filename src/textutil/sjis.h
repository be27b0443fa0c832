// Shift-JIS byte rules, in one place for every layer (the platform's included).
//
// A Shift-JIS double-byte character is a lead byte and a trail byte. Two ranges of lead bytes are
// in use, each for its own reason:
//  - 81h-9Fh and E0h-FCh (`IsSjisLeadByte`) are every byte that MS-DOS takes as a lead byte,
//    the user-defined characters of F0h-FCh included. Splitting text by characters (paths, 8.3
//    names, the environment, console input) must use this range, or it would cut such a character
//    in two and examine its trail byte as a character of its own.
//  - 81h-9Fh and E0h-EFh (`IsJisLeadByte`) are the lead bytes of the JIS X 0208 characters: the
//    ones the PC-98 text VRAM holds as a JIS code and its font can show. The text screen layer
//    and the case conversions use this range; there a byte of F0h-FCh is a single byte.
// Bytes A1h-DFh are half-width katakana, single bytes. Trail bytes are 40h-7Eh and 80h-FCh
// (`IsSjisTrailByte`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qiv {

constexpr bool IsSjisLeadByte(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

constexpr bool IsSjisTrailByte(std::uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The length of the character that begins at s[i] (i < s.size()), the one rule by which every
// text is walked character by character: 2 for a lead byte (`IsSjisLeadByte`) followed by a
// trail byte (`IsSjisTrailByte`), so that the second byte of a double-byte character is never
// taken for a character of its own (the "\" of 表 in a path); else 1. A lead byte before a byte
// that cannot end a character (a blank, a control byte, ":", ".", or the end) is a byte of its
// own, and the byte after it is read afresh.
constexpr std::size_t SjisCharLength(std::string_view s, std::size_t i) {
  return IsSjisLeadByte(static_cast<std::uint8_t>(s[i])) && i + 1 < s.size() &&
                 IsSjisTrailByte(static_cast<std::uint8_t>(s[i + 1]))
             ? 2
             : 1;
}

constexpr bool IsJisLeadByte(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
}

// The JIS code (first byte high) of a Shift-JIS character, as the PC-98 text screen computes it
// for its VRAM: defined for any two bytes, each result byte cut to 7 bits. For every valid
// character (a JIS lead byte and a trail byte) it is the standard Shift-JIS to JIS X 0208 mapping.
constexpr std::uint16_t SjisToJis(std::uint8_t lead, std::uint8_t trail) {
  const unsigned hi = (2u * lead) & 0xFFu;
  unsigned lo = (trail - 0x1Fu) & 0xFFu;
  if (lo < 0x80) lo = (lo + 0xDEu + (lo < 0x61 ? 1u : 0u)) & 0xFFu;
  return static_cast<std::uint16_t>((((hi << 8) + lo + 0x1FA1u) & 0xFFFFu) & 0x7F7Fu);
}

// The Shift-JIS bytes (lead high) of a JIS X 0208 code j1 j2 (each 21h-7Eh).
constexpr std::uint16_t JisToSjis(std::uint8_t j1, std::uint8_t j2) {
  const int s1 = ((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0);
  const int s2 = j2 + ((j1 & 1) != 0 ? (j2 < 0x60 ? 0x1F : 0x20) : 0x7E);
  return static_cast<std::uint16_t>(((s1 & 0xFF) << 8) | (s2 & 0xFF));
}

}  // namespace qiv
