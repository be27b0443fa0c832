// A run's state over the in-memory platform, for the control tests: drive A: current, keys as a
// user types them, and the run's own start-up.
#pragma once

#include <gtest/gtest.h>

#include "control/system.h"
#include "doubles/run_fixture.h"
#include "platform/errors.h"
#include "state/state.h"

namespace qiv::testing {

struct Fixture : UserRun {
  // The run's own start-up, on the configuration the test has put into st.cfg and A:\LOG on the
  // command line.
  void Start() {
    RunHooks given;
    given.configuration_given = true;
    const StatusOr<std::optional<int>> started = StartUp(st, {"A:\\LOG"}, given);
    ASSERT_TRUE(started.ok()) << started.status().message();
  }
};

}  // namespace qiv::testing
