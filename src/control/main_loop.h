// The main loop: keys into actions, their dispatch by screen arrangement, and the redraws they
// ask for.
#pragma once

#include "state/state.h"

namespace qiv {

// Sets the main-loop state for the start of the run (directory mode or split mode).
void InitMainLoopState(State& st);
void MainLoop(State& st);
void HandleOneKey(State& st);
ActionCode KeyToAction(State& st);

}  // namespace qiv
