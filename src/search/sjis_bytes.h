// Byte-level searching of Shift-JIS text: where characters begin, where lines end, and a fast
// search for a byte string.
//
// A character begins where the text screen would start one: a JIS lead byte (81h-9Fh, E0h-EFh)
// followed by a trail byte is one double-byte character, every other byte is a character of its
// own. So a byte string found in the text is a hit only when it starts on a character, never on
// the trail byte of the character before it. Lines end at CR LF, a lone CR or a LF; none of these
// is ever a trail byte, so every line begins on a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv {

// Whether text[pos] begins a character, given that text[from] does (from <= pos): the bytes
// between are not walked one by one; only the run of lead-range bytes just before pos counts.
bool BeginsCharacter(std::string_view text, std::size_t from, std::size_t pos);

// The number of line ends (CR LF, a lone CR, LF) in text; a CR that is the last byte counts.
std::size_t CountLineEnds(std::string_view text);

// The end of the line that starts at or before pos (the offset of its CR or LF, or text.size()).
std::size_t LineEndAt(std::string_view text, std::size_t pos);
// The start of the line that holds pos.
std::size_t LineStartAt(std::string_view text, std::size_t pos);
// The offset just past the line end at pos (CR LF counts as one).
std::size_t SkipLineEnd(std::string_view text, std::size_t pos);

// Finds a byte string by two of its bytes, chosen as the rarest in Shift-JIS text, 16 positions
// at a time, then compares the whole string. Where `caseless` (as long as the needle) holds a
// byte other than 0, the needle's byte is an ASCII letter found in either case.
class ByteFinder {
 public:
  explicit ByteFinder(std::string needle, std::string caseless = {});
  // The first offset >= from where the needle occurs, or npos.
  std::size_t Find(std::string_view text, std::size_t from) const;
  const std::string& needle() const { return needle_; }

 private:
  bool Equal(const char* p) const;

  std::string needle_;     // its letters found in either case in lower case
  std::string caseless_;   // 20h where a letter is found in either case, else 0; empty for none
  std::size_t first_ = 0;  // the offsets of the two bytes compared first
  std::size_t second_ = 0;
};

}  // namespace qiv
