#include "commands/commands.h"

#include "commands/menu.h"

namespace qiv {

// Running programs is not part of this build yet: the shell and the user commands start
// nothing, so the browser stays usable without them.

ActionCode RunCommandMenu(State& st) {
  return CommandMenu(st);
}

void RunShell(State&) {}

void RunUserCommand(State&) {}

}  // namespace qiv
