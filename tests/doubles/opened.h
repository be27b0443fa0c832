// The file a Dos or a drive opened, or null when it could not: for the tests that read what
// opened and look at a failure's code elsewhere.
#pragma once

#include <memory>
#include <utility>

#include "platform/status.h"

namespace qiv::testing {

template <typename File>
std::unique_ptr<File> Opened(StatusOr<std::unique_ptr<File>> opened) {
  return opened.ok() ? std::move(*opened) : nullptr;
}

}  // namespace qiv::testing
