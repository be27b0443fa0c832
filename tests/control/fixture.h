// A State over in-memory platform pieces, for the control tests.
#pragma once

#include <string>
#include <vector>

#include "doubles/memory_dos.h"
#include "doubles/queue_keys.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "state/state.h"

namespace qiv::testing {

struct Fixture {
  Fixture()
      : console(mem), screen(console), keyboard(keys, mem), st(dos, screen, keyboard, nullptr) {
    keys.set_typed_ahead(false);  // keys as typed by a user, each taken before the next
    dos.AddDrive('A');
    dos.SetCurrent("A:\\");
  }
  MemoryDos dos;
  Pc98Memory mem;
  Console console;
  Screen screen;
  QueueKeys keys;
  Keyboard keyboard;
  State st;
};

}  // namespace qiv::testing
