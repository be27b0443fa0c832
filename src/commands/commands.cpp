#include "commands/commands.h"

namespace qiv {

// Running programs is not part of this build yet: the launching actions find no association,
// choose no menu entry and start nothing, so the browser stays usable without them.

ActionCode LookupAssociation(State&) {
  return actNone;
}

ActionCode RunCommandMenu(State&) {
  return actNone;
}

void RunShell(State&) {}

void RunUserCommand(State&) {}

}  // namespace qiv
