// Shift-JIS (CP932) and the host's UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qiv {

// Whether the bytes are wholly valid UTF-8.
bool IsValidUtf8(std::string_view s);
// UTF-8 to CP932: valid UTF-8 sequences through CP932, a character with no CP932 form as "〓"
// (81h ACh); bytes that are not valid UTF-8 are taken as they are.
std::string Utf8ToSjis(std::string_view s);
// CP932 to UTF-8 for the host (terminal, shell, file names). Bytes with no Unicode form become
// U+FFFD.
std::string SjisToUtf8(std::string_view s);
// A host file name in Shift-JIS: through CP932 when the whole name is valid UTF-8, else its bytes
// as they are (a name copied with raw Shift-JIS bytes, some of whose pairs happen to be valid
// UTF-8 sequences, is still read as the Shift-JIS it is).
std::string HostNameToSjis(std::string_view name);
// A text file's contents as the system reads them: a file that is wholly valid UTF-8 and holds a
// byte above 7Fh is converted to CP932; any other is taken as Shift-JIS bytes.
std::string FileTextToSjis(std::string_view contents);

// Length of the valid UTF-8 sequence that starts at s[i] (1 to 4), or 0 when none starts there
// (overlong forms, surrogates and values above U+10FFFF are not valid). Requires i < s.size().
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

// The FileTextToSjis decision for a file read in pieces: feed every piece in order, then ask.
class Utf8FileCheck {
 public:
  void Feed(std::string_view piece);
  // Whether the whole text was valid UTF-8 holding a byte above 7Fh (so it is to be converted).
  bool ConvertToSjis() const;
  // The same for a text known by its beginning only: valid UTF-8 so far (a sequence cut at the
  // end of what was fed counts as valid), holding a byte above 7Fh.
  bool ValidSoFar() const { return valid_ && wide_; }
  // Whether the text is already known not to be UTF-8 (the rest need not be fed).
  bool Invalid() const { return !valid_; }

 private:
  // Continuation bytes still expected, and the range allowed for the next one.
  int need_ = 0;
  std::uint8_t lo_ = 0x80;
  std::uint8_t hi_ = 0xBF;
  bool valid_ = true;
  bool wide_ = false;
};

}  // namespace qiv
