// The directory pane: the grid of directory cells in its frame, with the log directory's path,
// the page, the directory count and the free space.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos.h"
#include "state/state.h"
#include "textutil/counted_str.h"

namespace qiv {

void ComputeDirPaneRows(State& st);
void DrawDirPane(State& st);
void DrawDirHeader(State& st, std::uint8_t left, std::uint8_t top, std::uint8_t right,
                   std::uint8_t rows);
void DrawDirEntry(State& st, int i);  // list position from 1
void DrawDirNormal(State& st, int i);
void DrawDirCursor(State& st, int i);
void DrawDirSelected(State& st, int i);

// Free bytes of the drive named by the path's first byte, as CommaNumber, or "ERR".
Str255 DiskFreeText(std::string_view path, Dos& dos);

}  // namespace qiv
