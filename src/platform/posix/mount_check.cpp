#include "platform/posix/mount_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/archive/archive_drive.h"
#include "platform/errors.h"
#include "platform/image/image_drive.h"

namespace qiv {

namespace {

// A regular file is an archive when its first bytes say so; anything else is taken for a disk
// image, whose reader says what is wrong with it.
MountKind FileKind(const std::string& file) {
  StatusOr<std::unique_ptr<ImageBytes>> bytes = OpenImageFile(file);
  return bytes.ok() && LooksLikeArchive(**bytes) ? MountKind::kArchive : MountKind::kImage;
}

}  // namespace

StatusOr<MountCheck> CheckMountPath(const std::string& host_path) {
  MountCheck c;
  struct stat st {};
  if (::stat(host_path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      c.kind = MountKind::kDirectory;
    } else if (S_ISREG(st.st_mode)) {
      c.kind = FileKind(host_path);
      c.image_file = host_path;
    } else {
      return Status::Error(kErrAccessDenied, "neither a directory nor a disk-image file");
    }
    return c;
  }
  const int err = errno;
  // "ARCHIVE//IMAGE#N": a disk image inside an archive; "IMAGE#N//PATH": an archive inside an
  // image (the reader of the outer file says what is wrong with it).
  ArchiveMountPath inner = SplitArchiveMountPath(host_path);
  if (!inner.inner.empty() && ::stat(inner.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    c.kind = MountKind::kArchive;
    c.image_file = inner.file;
    c.inner = inner.inner;
    c.partition = inner.partition;
    c.file_partition = inner.file_partition;
    return c;
  }
  // "FILE#N": partition N of an image file.
  ImageMountPath mount = SplitImageMountPath(host_path);
  if (mount.partition != 0 && ::stat(mount.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    c.kind = MountKind::kImage;
    c.image_file = mount.file;
    c.partition = mount.partition;
    return c;
  }
  if (err == ENOENT) return Status::Error(kErrPathNotFound, "no such directory or image file");
  return Status::Error(kErrAccessDenied, std::strerror(err));
}

}  // namespace qiv
