// The directory list and the log list: the records the panes fill and every other subsystem
// reads (the selected directory, the selected entry's files).
#pragma once

#include <array>
#include <cstdint>

#include "textutil/counted_str.h"

namespace qiv {

// An entry of the directory list; the same layout serves as a file slot of a log entry.
struct DirEntry {
  std::uint8_t column = 0;  // screen column of the entry's cell
  std::uint8_t row = 0;     // screen row of that cell
  std::uint8_t page = 0;    // pane page (from 1) that holds the entry
  Str12 name;               // 8.3 name as the search returned it, or "."
  std::int64_t size = 0;    // file size in bytes (64-bit: large files stay positive)
  std::uint32_t time = 0;   // DOS packed date and time, 0 when there is none
};

struct DirList {
  static constexpr int kMax = 100;
  std::array<DirEntry, kMax> entry{};  // entry[i - 1] is list position i
  std::int16_t count = 0;

  DirEntry& at(int i) { return entry[i - 1]; }  // position from 1
  const DirEntry& at(int i) const { return entry[i - 1]; }
};

struct LogEntry {
  std::uint8_t row = 0;     // screen row in the log pane
  std::uint8_t page = 0;    // log-pane page (from 1)
  std::uint8_t number = 0;  // 1..20, or 101 (board log), 102, 103 (library logs)
  Str80 title;
  DirEntry log_file;    // message log / library log / listed file
  DirEntry title_file;  // title log of a conference
  std::uint8_t has_log_file = 0;
  std::uint8_t has_title_file = 0;

  bool HasFile() const { return has_log_file || has_title_file; }
};

enum ListMode : std::uint8_t { lmConference = 0, lmLibrary = 1, lmNoIndex = 2, lmFiles = 3 };

struct LogList {
  static constexpr int kMax = 95;
  std::array<LogEntry, kMax> entry{};
  std::int16_t count = 0;       // LogCount
  std::int16_t file_count = 0;  // FileCount
  ListMode list_mode = lmConference;
  ListMode requested_list_mode = lmConference;
  Str255 selected_dir_path;  // SelectedDirPath, without a trailing "\"

  LogEntry& at(int i) { return entry[i - 1]; }  // position from 1
  const LogEntry& at(int i) const { return entry[i - 1]; }
};

// The file the size column, the commands and the associations act on.
inline const DirEntry& PrimaryFile(const LogEntry& e, bool title_view) {
  if (!e.has_log_file || (e.has_title_file && title_view)) return e.title_file;
  return e.log_file;
}
inline bool PrimaryIsTitle(const LogEntry& e, bool title_view) {
  return !e.has_log_file || (e.has_title_file && title_view);
}

}  // namespace qiv
