// Host files that are to be regular files: opened non-blocking, so that a FIFO or a device never
// holds the open, and checked after the open, so that nothing but a regular file is read or
// written. Whatever else a path names (a FIFO, a device, a directory, a socket) counts as absent.
#pragma once

#include <sys/types.h>

namespace qiv {

// open(2) of `path` with `flags` (O_CLOEXEC and O_NOCTTY added) that gives a descriptor only for
// a regular file: -1 otherwise, with errno ENOENT for a path that names something else.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0);

}  // namespace qiv
