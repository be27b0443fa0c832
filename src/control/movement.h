// Cursor movement and paging in the directory grid and the log list. A move asks for no redraw
// of its own (the main loop sees the cursor move); a change of the grid's rows redraws it all.
#pragma once

#include "state/state.h"

namespace qiv {

Redraw DirCursorUp(State& st);
Redraw DirCursorDown(State& st);
Redraw DirCursorPrev(State& st);
Redraw DirCursorNext(State& st);
Redraw DirNextPage(State& st);
Redraw DirPrevPage(State& st);
Redraw DirRowsLess(State& st);
Redraw DirRowsMore(State& st);
Redraw DirRowsAuto(State& st);
void LogStepBack(State& st);
void LogStepForward(State& st);
Redraw LogCursorUp(State& st);
Redraw LogCursorDown(State& st);
Redraw LogNextPage(State& st);
Redraw LogPrevPage(State& st);

}  // namespace qiv
