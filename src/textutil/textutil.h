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
#include "textutil/sjis.h"

namespace qiv {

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
