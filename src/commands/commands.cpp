/*
 * Hands the command menu's entry point straight to CommandMenu.
 */
#include "commands/commands.h"

#include "commands/menu.h"

namespace qiv {

ActionCode RunCommandMenu(State& st) {
  return CommandMenu(st);
}

}  // namespace qiv
