// The log pane: drawing the list's page, its cursor and status line, and the actions that open,
// close and toggle it.
#pragma once

#include <cstdint>

#include "state/state.h"

namespace qiv {

// The page of the log list in force, with its header line.
void DrawLogPane(State& st);
void DrawLogHeader(State& st);
void DrawLogLine(State& st, const LogEntry& e);
void DrawLogNormal(State& st, const LogEntry& e);
void DrawLogCursor(State& st, const LogEntry& e);
void DrawLogTitleOnly(State& st, const LogEntry& e);
void DrawNotFound(State& st);

// Message and title view of a conference list.
void ToggleTitleView(State& st);
// Conference and library list.
void ToggleListMode(State& st);
// Upper- and lower-case names, also in the titles of the list.
void ToggleNameCase(State& st);
// Log mode on the list of the given mode (0 conferences, 1 libraries).
void OpenLogPane(State& st, std::uint8_t mode);
// Back to directory mode.
void CloseLogPane(State& st);

}  // namespace qiv
