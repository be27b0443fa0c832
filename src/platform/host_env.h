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

// Where the program keeps what it can make again (search indexes, archive listings):
// $XDG_CACHE_HOME/qiv98, else ~/.cache/qiv98; empty when neither is an absolute path, since a
// relative one would put the cache wherever the run was started, perhaps in the archive itself.
inline std::string UserCacheDirectory(const std::vector<std::string>& env) {
  const std::string cache = HostEnvValue(env, "XDG_CACHE_HOME");
  if (cache.starts_with('/')) return cache + "/qiv98";
  const std::string home = HostEnvValue(env, "HOME");
  if (home.starts_with('/')) return home + "/.cache/qiv98";
  return {};
}

}  // namespace qiv
