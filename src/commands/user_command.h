// User commands: which path a command acts on, its "$" macros, and what happens with the line.
#pragma once

#include "state/state.h"

namespace qiv {

// Runs the user command whose code is in CurrentAction (38 to 73): the selected path, the
// expansion, then the return to the parent ("QIV "), the edit ("$E") or the run. Returns the
// redraw it asks for.
Redraw RunUserCommand(State& st);
// Expands UserCommands[CurrentAction].Command into CommandLine for SelectedPath; sets
// WaitAfterRun, EditBeforeRun, EditCursor and the inserted spans. Returns the redraw the line
// asks for itself: the whole screen for "$S", else none.
Redraw ExpandCommand(State& st);
// The title log of a message log path (HOSTA~2 -> HOSTA&2, HOSTA_A -> HOSTA%A); any other path
// comes back unchanged.
Str255 TitleLogPath(std::string_view path);

}  // namespace qiv
