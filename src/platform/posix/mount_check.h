// What a drive letter can be mounted on: the one decision whether a host path may back a drive,
// made once at start, before anything is shown.
#pragma once

#include <string>

#include "platform/status.h"

namespace qiv {

enum class MountKind {
  kDirectory,  // a host directory: the drive's root
  kImage,      // a disk-image file ("FILE", or "FILE#N" for its Nth FAT partition)
  kArchive,    // an archive ("FILE"), a disk image inside one ("FILE//IMAGE#N"), or an archive
               // inside a disk image ("IMAGE#N//PATH")
};

struct MountCheck {
  MountKind kind = MountKind::kDirectory;
  std::string image_file;  // kImage, kArchive: the file and the partition asked for (0: the first)
  int partition = 0;
  std::string inner;       // kArchive: the path inside the outer file ("" for the archive itself)
  int file_partition = 0;  // kArchive: the outer image's partition, for an archive inside one
};

// Checks an absolute host path named by --drive=L:PATH or QIV98_DRIVE_L=PATH: what it is, or
// why a drive cannot stand on it (missing, or neither a directory nor a file), for
// "qiv98: drive A: PATH: why".
StatusOr<MountCheck> CheckMountPath(const std::string& host_path);

}  // namespace qiv
