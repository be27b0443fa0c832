// The directory pane: a paged grid of 9-column cells in a frame.
#include "dirpane/dirpane.h"

#include <algorithm>

#include "screen/pane_parts.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

std::uint8_t U8(int v) {
  return static_cast<std::uint8_t>(v);
}

// Entries per page of the grid; never 0, so that the page arithmetic stays defined.
int CellsPerPage(const State& st) {
  return std::max(1, int{st.cfg.settings.dir_rows} * std::max(1, int{st.layout.dir_columns}));
}

Str255 CaseRule(std::string_view text, bool upper_case_names) {
  return upper_case_names ? Str255(text) : LowerCaseText(text);
}

void DrawCell(State& st, int i, AttrRole role) {
  st.screen.SetAttribute(st.cfg.settings.Attr(role));
  DrawDirEntry(st, i);
  st.screen.SetAttribute(kWhiteAttribute);
}

}  // namespace

Str255 DiskFreeText(std::string_view path, Dos& dos) {
  if (path.empty()) return Str255("ERR");
  // "A" names drive 1; the byte 40h names the current drive. No case folding: callers pass
  // expanded, upper-case paths, and a lower-case letter names no drive.
  auto drive = static_cast<std::uint8_t>(ByteAt(path, 0) - 0x40);
  std::int64_t free_bytes = dos.FreeSpace(drive);
  if (free_bytes < 0) return Str255("ERR");
  return CommaNumber(free_bytes);
}

void ComputeDirPaneRows(State& st) {
  Settings& set = st.cfg.settings;
  int columns = std::max(1, int{st.layout.dir_columns});
  if (set.dir_rows == 0) set.dir_rows = U8((st.dirs.count - 1) / columns + 1);
  if (set.dir_rows > st.layout.dir_rows_max) set.dir_rows = st.layout.dir_rows_max;
  // A grid of no rows would leave no cell for the cursor.
  if (set.dir_rows == 0) set.dir_rows = 1;
  st.layout.log_top = set.split_layout ? U8(set.dir_rows + 3) : std::uint8_t{1};
}

void DrawDirPane(State& st) {
  ComputeDirPaneRows(st);
  const int per_page = CellsPerPage(st);
  const int columns = std::max(1, int{st.layout.dir_columns});
  st.loop.dir_page_count = static_cast<std::int16_t>((st.dirs.count - 1) / per_page + 1);
  st.loop.dir_page = static_cast<std::int16_t>((st.loop.dir_cursor - 1) / per_page + 1);

  st.screen.ClearScreen();
  DrawDirHeader(st, 1, 1, st.layout.screen_right, st.cfg.settings.dir_rows);

  for (int i = 1; i <= st.dirs.count; ++i) {
    DirEntry& e = st.dirs.at(i);
    e.column = U8(((i - 1) % columns) * 9 + 3);
    e.row = U8(((i - 1) % per_page) / columns + 2);
    e.page = U8((i - 1) / per_page + 1);
    if (st.loop.dir_focus && e.page == st.loop.dir_page) DrawDirNormal(st, i);
  }
}

void DrawDirHeader(State& st, std::uint8_t left, std::uint8_t top, std::uint8_t right,
                   std::uint8_t rows) {
  std::string_view log_dir = st.log_dir.view();
  Str255 path = CaseRule(log_dir.substr(0, log_dir.empty() ? 0 : log_dir.size() - 1),
                         st.cfg.settings.upper_case_names);
  Str255 tl = Cat({" ", path.view(), " "});
  Str255 tr = Cat({" Page ", IntToText(st.loop.dir_page).view(), "/",
                   IntToText(st.loop.dir_page_count).view(), " "});
  Str255 br = Cat({" ", IntToText(st.dirs.count).view(), " Dirs  ",
                   DiskFreeText(log_dir, st.dos).view(), " Free "});
  DrawFrame(st.screen, st.cfg.settings, left, top, right, U8(rows + 2), tl.view(), tr.view(), "",
            br.view());
}

void DrawDirEntry(State& st, int i) {
  const DirEntry& e = st.dirs.at(i);
  if (e.row == 0) return;  // not laid out by a full redraw yet: it has no cell
  Str255 cell =
      Cat({" ",
           DirNameText(e.name.view(), st.log_dir.view(), st.cfg.settings.upper_case_names).view()});
  st.screen.WriteAt(e.column, e.row, cell.view());
}

void DrawDirNormal(State& st, int i) {
  DrawCell(st, i, AttrDirNormal);
}
void DrawDirCursor(State& st, int i) {
  DrawCell(st, i, AttrDirCursor);
}
void DrawDirSelected(State& st, int i) {
  DrawCell(st, i, AttrDirSelected);
}

}  // namespace qiv
