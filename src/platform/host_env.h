// The host environment as the program was started with it: "NAME=value" texts, UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qiv {

// The value of variable `name` (matched exactly, case included), empty when it is not set.
inline std::string HostEnvValue(const std::vector<std::string>& env, std::string_view name) {
  for (const std::string& e : env) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
      return e.substr(name.size() + 1);
    }
  }
  return {};
}

}  // namespace qiv
