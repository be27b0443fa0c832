// The "$" macros of a user command: one table of their letters, read by the expander of the
// command line, by the configuration check and, through a test, held against the manual.
#pragma once

#include <cstdint>
#include <string_view>

namespace qiv {

enum class Macro : std::uint8_t {
  kNone,         // no macro: "$" and the byte after it are dropped
  kPath,         // $C: the selected path
  kDrive,        // $D: its first byte, the drive letter
  kDirectory,    // $P: its directory; a final "\" of the text built so far is dropped
  kName,         // $N: its name without extension
  kExtension,    // $Y: its extension without the dot
  kNoExtension,  // $X: the path without its extension
  kTitleLog,     // $T: the title log of a message log
  kLogDir,       // $L: the log directory, with its final "\"
  kConfigFile,   // $F: the configuration file
  kWait,         // $K: wait for a key after the run
  kEdit,         // $E: edit the line before it runs
  kEditCursor,   // $_: the editor's cursor starts here
  kRedrawAll,    // $S: the whole screen is drawn again after the run
  kDollar,       // $$: one "$"
};

struct MacroRow {
  char letter;  // the byte after "$", upper case
  Macro macro;
};

inline constexpr MacroRow kMacros[] = {
    {'C', Macro::kPath},      {'D', Macro::kDrive},     {'P', Macro::kDirectory},
    {'N', Macro::kName},      {'Y', Macro::kExtension}, {'X', Macro::kNoExtension},
    {'T', Macro::kTitleLog},  {'L', Macro::kLogDir},    {'F', Macro::kConfigFile},
    {'K', Macro::kWait},      {'E', Macro::kEdit},      {'_', Macro::kEditCursor},
    {'S', Macro::kRedrawAll}, {'$', Macro::kDollar},
};

// The macro that "$" followed by `byte` names ("a".."z" count as "A".."Z"), or null: such a
// "$" is dropped together with the byte after it.
constexpr const MacroRow* FindMacro(char byte) {
  if (byte >= 'a' && byte <= 'z') byte = static_cast<char>(byte - 'a' + 'A');
  for (const MacroRow& row : kMacros) {
    if (row.letter == byte) return &row;
  }
  return nullptr;
}

}  // namespace qiv
