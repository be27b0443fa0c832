#include "platform/posix/mount_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/image/image_drive.h"

namespace qiv {

MountCheck CheckMountPath(const std::string& host_path) {
  MountCheck c;
  struct stat st {};
  if (::stat(host_path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      c.kind = MountKind::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
      c.kind = MountKind::kImage;
      c.image_file = host_path;
    } else {
      c.problem = "neither a directory nor a disk-image file";
    }
    return c;
  }
  const int err = errno;
  // "FILE#N": partition N of an image file.
  ImageMountPath mount = SplitImageMountPath(host_path);
  if (mount.partition != 0 && ::stat(mount.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    c.kind = MountKind::kImage;
    c.image_file = mount.file;
    c.partition = mount.partition;
    return c;
  }
  c.problem = err == ENOENT ? "no such directory or image file" : std::strerror(err);
  return c;
}

}  // namespace qiv
