// Cursor movement and paging in the directory grid and the log list.
#pragma once

#include "state/state.h"

namespace qiv {

void DirCursorUp(State& st);
void DirCursorDown(State& st);
void DirCursorPrev(State& st);
void DirCursorNext(State& st);
void DirNextPage(State& st);
void DirPrevPage(State& st);
void DirRowsLess(State& st);
void DirRowsMore(State& st);
void DirRowsAuto(State& st);
void LogStepBack(State& st);
void LogStepForward(State& st);
void LogCursorUp(State& st);
void LogCursorDown(State& st);
void LogNextPage(State& st);
void LogPrevPage(State& st);

}  // namespace qiv
