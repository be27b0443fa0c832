// Path arguments of a one-shot mode (--grep): DOS paths as they stand, and host paths (as a command
// hands them over: the launcher turns the DOS paths of a command line into host paths) taken back
// to the DOS path of a mounted drive, or onto a drive of their own.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/posix/posix_dos.h"
#include "platform/posix/posix_dos_mounts.h"

namespace qiv {

// Whether a path argument is a DOS path (a drive letter and a colon, or a "\" in it).
bool IsDosPathArgument(const std::string& arg);

// Mounts a free drive letter (from Y: down) on the directory that holds each host path that no
// mounted directory holds: a directory's parent, a file's grandparent, so that the host
// directory and its index files are on the drive.
void MountGrepHostPaths(PosixDosConfig& config, const std::vector<std::string>& args);

// The DOS paths (UTF-8) of the arguments: host paths through the directories mounted in
// `mounts` (letter -> host directory), component by component through the drives' own names.
std::vector<std::string> GrepDosPaths(PosixDos& dos, const std::map<char, std::string>& mounts,
                                      const std::vector<std::string>& args);

// The mounts of a run as QIV98_DRIVE_L entries for the environment of the commands it runs,
// so that a qiv98 that a command starts (qiv98 --grep) sees the same drives.
std::vector<std::string> MountEnvironment(const std::map<char, std::string>& mounts);

}  // namespace qiv
