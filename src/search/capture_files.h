// The capture files that --grep searches: those of every directory under the paths given (the
// log directory by default), found by the names the log pane looks for, with the titles the
// log pane shows for them from the index files beside each directory.
#pragma once

#include <string>
#include <vector>

#include "platform/dos.h"

namespace qiv {

enum class CaptureKind { kOther, kMessage, kTitle, kLibrary, kBoard };

struct CaptureFile {
  std::string dos_path;  // full DOS path, Shift-JIS
  std::string dir_name;  // the host directory whose capture file it is (Shift-JIS), or empty
  CaptureKind kind = CaptureKind::kOther;
  int number = 0;         // 1..20, or 101..103 for the board and library logs
  std::string title;      // the title the log pane shows (Shift-JIS), empty when none
  std::int64_t size = 0;  // as the directory search gave it
  std::uint32_t time = 0;
};

struct CaptureFiles {
  std::vector<CaptureFile> files;
  std::vector<std::string> missing;  // paths given that name nothing (as given)
};

// Each path (Shift-JIS, relative paths from the current directory) names a file, which is
// searched whatever its name, or a directory: its own capture files (named after it) and those
// of the directories under it. Titles are read only when `titles` is set.
CaptureFiles FindCaptureFiles(Dos& dos, const std::vector<std::string>& paths, bool titles);

// The kind and number of a capture file of the directory `dir_name` by its file name; kOther
// when the name is not one of the directory's capture-file names.
std::pair<CaptureKind, int> ClassifyCaptureName(std::string_view dir_name,
                                                std::string_view file_name);

}  // namespace qiv
