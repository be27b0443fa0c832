// Mounts that last from one run to the next: the file `drives` in the program drive's directory,
// one "L: PATH" a line (a drive letter, a colon, then the host directory or image), blank lines
// and lines beginning with "#" left out. The QIV98_DRIVE_L variables and the --drive options are
// read after it and override it; qiv98 --init writes it from the mounts it was run with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace qiv {

inline constexpr std::string_view kDrivesFileName = "drives";

struct DrivesFile {
  std::vector<std::pair<char, std::string>> mounts;  // letter (upper case) -> PATH, in file order
  std::string error;  // "N: what" for the first line that is no mount; the mounts are then empty
};

DrivesFile ParseDrivesFile(std::string_view text);

// The file as --init writes it: a comment on what it is, then a line for each mount. A path
// that a line cannot hold (a line feed in it) is left out.
std::string DrivesFileText(const std::vector<std::pair<char, std::string>>& mounts);

// The drives file of the configuration directory `dir`: none when there is none; an error (its
// message naming the file) when it cannot be read or a line is no mount.
StatusOr<std::optional<DrivesFile>> ReadDrivesFile(const std::string& dir);

}  // namespace qiv
