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

// The actions return what they made stale.
// Message and title view of a conference list.
Redraw ToggleTitleView(State& st);
// Conference and library list.
Redraw ToggleListMode(State& st);
// Upper- and lower-case names, also in the titles of the list.
Redraw ToggleNameCase(State& st);
// Log mode on the list of the given mode (lmConference or lmLibrary).
Redraw OpenLogPane(State& st, ListMode mode);
// Back to directory mode.
Redraw CloseLogPane(State& st);

}  // namespace qiv
