// Text utilities: number parsing and formatting, padding, trimming, Shift-JIS-aware case
// conversion, DOS path splitting, environment expansion.
//
// None keeps state and none fails: bad input yields a defined result. Results are cut at 255
// bytes like every text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textutil/counted_str.h"

namespace qiv {

// Lead byte of a double-byte character for path splitting and the environment: 81h-9Fh, E0h-FCh.
constexpr bool IsSjisLeadByte(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// Lead byte for the case conversions (and the screen layer): 81h-9Fh, E0h-EFh.
constexpr bool IsCaseLeadByte(std::uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
}

std::int16_t TextToInt(std::string_view s);
Str255 IntToText(std::int32_t n);
Str255 PadLeft(std::string_view s, int width);
Str255 PadRight(std::string_view s, int width);
Str255 TrimBlanks(std::string_view s);
Str255 LowerCaseText(std::string_view s);
Str255 UpperCaseText(std::string_view s);

struct PathParts {
  Str67 dir;  // ending in its "\" or ":", or empty
  Str8 name;  // without extension
  Str4 ext;   // with its "."
};
PathParts SplitPath(std::string_view path);
Str67 PathDirPart(std::string_view path);
Str8 PathNamePart(std::string_view path);
Str4 PathExtPart(std::string_view path);
Str255 PathWithoutExt(std::string_view path);

// Digits grouped in threes by ","; 0 gives "0", a negative number the empty text. 64-bit so that
// large disks and files are shown in full.
Str255 CommaNumber(std::int64_t n);

// The value of an environment variable (name upper-cased, cut to 31 bytes), empty when unset.
Str255 GetEnvValue(std::string_view name, const std::vector<std::string>& env);
// %NAME% references replaced by their values, %% by one %.
Str255 ExpandEnvVars(std::string_view s, const std::vector<std::string>& env);

}  // namespace qiv
