// The lines of a configuration file: which of them form the block, how a line is prepared, and
// the one table of line classes that the reader and the check both decide a line by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textutil/counted_str.h"

namespace qiv {

// The line that opens the block: its first five bytes, upper-cased, are "!QIVF".
bool IsBlockStart(std::string_view line);
// A line inside the block that ends it: it begins with "*!", or opens a second block.
bool IsBlockEnd(std::string_view line);
// A line inside the block that is skipped before any preparing: empty, or beginning with ";".
constexpr bool IsSkippedLine(std::string_view line) {
  return line.empty() || line[0] == ';';
}

// A line prepared for its parser: `raw` is cut at its first ";" and has its %NAME% references
// expanded (user commands and function-key labels keep its case); `prepared` is `raw`
// upper-cased, which every test and every other value reads.
struct PreparedLine {
  Str255 raw;
  Str255 prepared;
};
PreparedLine PrepareConfigLine(std::string_view line, const std::vector<std::string>& env);

enum class LineClass : std::uint8_t {
  kLogDir,
  kFileMasks,
  kDirMasks,
  kMesoptMasks,
  kFunctionKey,
  kOption,
  kAttribute,
  kKey,
  kUserCommand,
  kAssociation,
  kIgnored,  // fits no class
};

// How a class's head is tested against the prepared line.
enum class HeadRule : std::uint8_t {
  kKeyword,      // the line begins with the head (FMASKS counts as FMASK)
  kFunctionKey,  // at least 5 bytes: "[", "F", byte 3 not "]", byte 5 "]" (such as [F01])
  kFirstByte,    // at least 2 bytes, and the first is the head
};

struct LineClassRow {
  std::string_view head;
  HeadRule rule;
  LineClass line_class;
};

// In the order they are tried; the first that fits wins.
inline constexpr LineClassRow kLineClasses[] = {
    {"LOGDIR", HeadRule::kKeyword, LineClass::kLogDir},
    {"FMASK", HeadRule::kKeyword, LineClass::kFileMasks},
    {"DMASK", HeadRule::kKeyword, LineClass::kDirMasks},
    {"MESOPT", HeadRule::kKeyword, LineClass::kMesoptMasks},
    {"[F", HeadRule::kFunctionKey, LineClass::kFunctionKey},
    {"O", HeadRule::kFirstByte, LineClass::kOption},
    {"A", HeadRule::kFirstByte, LineClass::kAttribute},
    {"[", HeadRule::kFirstByte, LineClass::kKey},
    {"&", HeadRule::kFirstByte, LineClass::kUserCommand},
    {"<", HeadRule::kFirstByte, LineClass::kAssociation},
};

// The class of a prepared line. A LOGDIR line is that class even when the command line has
// named the log directory already (it then fits no other).
LineClass ClassifyConfigLine(std::string_view prepared);
// The head of a class ("FMASK"), empty for kIgnored.
std::string_view LineClassHead(LineClass c);

}  // namespace qiv
