// Commands and launching: user commands, the shell, associations and the command menu.
#pragma once

#include "state/state.h"

namespace qiv {

// The action of the first association rule that fits the selected file, for actOpen (RET action)
// or actOpenAlt (SPC action); actNone when none fits.
ActionCode LookupAssociation(State& st);
// The command menu: the code of the chosen user command, or actNone.
ActionCode RunCommandMenu(State& st);
// The shell escape.
void RunShell(State& st);
// Runs user command slot CurrentAction - 37.
void RunUserCommand(State& st);

}  // namespace qiv
