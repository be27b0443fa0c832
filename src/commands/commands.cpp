#include "commands/commands.h"

namespace qiv {

// The associations and the command menu are not part of this build yet: they find nothing and
// choose nothing.

ActionCode LookupAssociation(State&) {
  return actNone;
}

ActionCode RunCommandMenu(State&) {
  return actNone;
}

}  // namespace qiv
