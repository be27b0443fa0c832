// The usage screen through which every fatal start-up condition leaves.
#pragma once

#include <string_view>

#include "textutil/counted_str.h"

namespace qiv {

// Thrown by ShowUsageAndExit; the top of the run writes the message and the usage lines to
// standard output, runs the exit steps and ends with exit code 0.
struct UsageRequest {
  Str255 message;
};

[[noreturn]] inline void ShowUsageAndExit(std::string_view message) {
  throw UsageRequest{Str255(message)};
}

}  // namespace qiv
