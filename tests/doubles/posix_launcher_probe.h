// What the tests look at in a PosixLauncher, which the program itself never asks for: how a
// tail would run, without running it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/posix_launcher.h"

namespace qiv {

class PosixLauncherProbe {
 public:
  explicit PosixLauncherProbe(PosixLauncher& launcher) : launcher_(launcher) {}
  PosixLauncher::Plan PlanFor(std::string_view tail, const std::vector<TextSpan>& inserted) {
    return launcher_.PlanFor(tail, inserted);
  }
  // The argument vector alone.
  std::vector<std::string> ArgumentsFor(std::string_view tail,
                                        const std::vector<TextSpan>& inserted) {
    return PlanFor(tail, inserted).argv;
  }

 private:
  PosixLauncher& launcher_;
};

}  // namespace qiv
