/*
 * Tests a host path with stat, which follows symbolic links, so a link to a directory passes and a
 * dangling one reads as missing.
 */
#include "platform/mount_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace qiv {

MountCheck CheckMountPath(const std::string& host_path) {
  MountCheck c;
  struct stat st {};
  if (::stat(host_path.c_str(), &st) != 0) {
    c.problem = errno == ENOENT ? "no such directory" : std::strerror(errno);
    return c;
  }
  if (!S_ISDIR(st.st_mode)) {
    c.problem = "not a directory";
    return c;
  }
  c.kind = MountKind::kDirectory;
  return c;
}

}  // namespace qiv
