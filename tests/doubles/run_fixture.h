// The platform of a run in memory, and a State over it: the one stack the tests of the layers
// above the platform start from. An in-memory DOS with drive A:, plain PC-98 memory under the
// real console, screen layer and keyboard, and a scripted keyboard buffer.
#pragma once

#include "doubles/memory_dos.h"
#include "doubles/queue_keys.h"
#include "platform/console.h"
#include "platform/pc98.h"
#include "screen/screen.h"
#include "state/state.h"

namespace qiv::testing {

struct RunPlatform {
  RunPlatform() { dos.AddDrive('A'); }

  MemoryDos dos;
  Pc98Memory mem;
  Console console{mem};
  Screen screen{console};
  QueueKeys keys;
  Keyboard keyboard{keys, mem};
  State st{dos, screen, keyboard, nullptr};
};

// The same platform driven as a user drives a run: keys typed one by one, each taken before the
// next, and drive A:'s root the current directory.
struct UserRun : RunPlatform {
  UserRun() {
    keys.set_typed_ahead(false);
    dos.SetCurrent("A:\\");
  }
};

}  // namespace qiv::testing
