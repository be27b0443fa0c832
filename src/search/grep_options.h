// The options of qiv98 --grep, as grep and ripgrep users write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qiv {

enum class ColourWhen { kNever, kAuto, kAlways };

struct GrepOptions {
  std::string pattern;              // in the terminal's encoding (UTF-8)
  std::vector<std::string> paths;   // DOS paths (host bytes as typed); none: the log directory
  bool fixed = false;               // -F: the pattern is a fixed string
  bool ignore_case = false;         // -i
  bool word = false;                // -w
  bool files_with_matches = false;  // -l
  bool count = false;               // -c
  bool line_number = true;          // -n (on), -N off
  bool quiet = false;               // -q
  int context_before = 0;           // -B, -C
  int context_after = 0;            // -A, -C
  ColourWhen colour = ColourWhen::kAuto;
  bool null_after_name = false;  // -0: a NUL after each file name instead of ':' or newline
  std::optional<std::uint64_t> max_count;  // -m
  bool titles = false;                     // --titles
  bool json = false;                       // --json
  bool no_index = false;                   // --no-index
  int jobs = 0;                            // -j: worker threads (0: one per core)
  bool help = false;
  std::string error;  // a malformed option, for the user
};

// The words after --grep.
GrepOptions ParseGrepOptions(const std::vector<std::string>& args);

// The words after --index: the paths to index (none: the log directory) and -j N.
struct IndexOptions {
  std::vector<std::string> paths;
  int jobs = 0;
  bool help = false;
  std::string error;
};
IndexOptions ParseIndexOptions(const std::vector<std::string>& args);

// The help text of --grep (UTF-8).
std::string GrepHelpText();

}  // namespace qiv
