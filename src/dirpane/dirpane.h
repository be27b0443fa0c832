// The log directory, the directory list, and the directory pane with the shared frame and
// file-line texts.
#pragma once

#include <cstdint>
#include <string_view>

#include "control/state.h"

namespace qiv {

// Log directory and directory list (start-up, once each).
void ResolveLogDir(State& st);
void BuildDirList(State& st);
Str255 NameSortKey(std::string_view name);
// Sorts positions first..last (from 1) of `list` by NameSortKey of their names.
void SortDirEntries(DirEntry* list, int first, int last);
void MoveDotFirst(DirEntry* list, int count);

// The pane.
void ComputeDirPaneRows(State& st);
void DrawDirPane(State& st);
void DrawDirHeader(State& st, std::uint8_t left, std::uint8_t top, std::uint8_t right,
                   std::uint8_t rows);
void DrawDirEntry(State& st, int i);  // list position from 1
void DrawDirNormal(State& st, int i);
void DrawDirCursor(State& st, int i);
void DrawDirSelected(State& st, int i);

// Shared drawing and texts.
void DrawFrame(Screen& screen, const Settings& settings, std::uint8_t x1, std::uint8_t y1,
               std::uint8_t x2, std::uint8_t y2, std::string_view tl, std::string_view tr,
               std::string_view bl, std::string_view br);
Str255 DirNameText(std::string_view name, std::string_view log_dir, bool upper_case_names);
Str255 FileNameText(std::string_view name, std::string_view log_dir, bool upper_case_names);
Str255 NumberText3(std::int16_t n);
Str255 TwoDigitText(std::int16_t n);
Str255 FileLineText(const DirEntry& e, std::string_view log_dir, bool upper_case_names);

}  // namespace qiv
