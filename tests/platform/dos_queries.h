// Queries the DOS tests of both stand-ins share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace qiv::testing {

// The names find first / find next return for a pattern, in their order.
inline std::vector<std::string> Names(Dos& dos, std::string_view pattern,
                                      std::uint8_t attr = kAttrDirectory) {
  std::vector<std::string> out;
  FindEntry e;
  auto s = dos.FindFirst(pattern, attr, e);
  if (!s) return out;
  do out.push_back(e.name.str());
  while (s->Next(e));
  return out;
}

}  // namespace qiv::testing
