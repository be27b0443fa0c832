// A run's state over the in-memory platform, for the control tests: drive A: current, keys as a
// user types them.
#pragma once

#include "doubles/run_fixture.h"
#include "platform/errors.h"

namespace qiv::testing {

struct Fixture : RunPlatform {
  Fixture() {
    keys.set_typed_ahead(false);  // keys as typed by a user, each taken before the next
    dos.SetCurrent("A:\\");
  }
};

}  // namespace qiv::testing
