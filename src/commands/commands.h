// Commands and launching: user commands, the shell, associations and the command menu.
#pragma once

#include "commands/assoc.h"
#include "state/state.h"

namespace qiv {

// The command menu: the code of the chosen user command, or actNone.
ActionCode RunCommandMenu(State& st);
// The shell escape; returns the redraw it asks for.
Redraw RunShell(State& st);
// Runs the user command of CurrentAction (its slot UserCommandSlot(CurrentAction)); returns the
// redraw it asks for.
Redraw RunUserCommand(State& st);

}  // namespace qiv
