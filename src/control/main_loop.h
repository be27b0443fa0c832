// The main loop: keys into actions, their dispatch by screen arrangement, and the redraws they
// ask for.
#pragma once

#include "control/state.h"

namespace qiv {

// Sets the main-loop state for the start of the run (directory mode or split mode).
void InitMainLoopState(State& st);
void MainLoop(State& st);
void HandleOneKey(State& st);
ActionCode KeyToAction(State& st);
void PaginateLogList(State& st);
void DrawLogPane(State& st);
void ToggleTitleView(State& st);
void ToggleListMode(State& st);
void ToggleNameCase(State& st);
void OpenLogPane(State& st, std::uint8_t mode);
void CloseLogPane(State& st);

}  // namespace qiv
