// The host process as the start-up sees it, read once: its environment, its working directory
// and the directory of its binary; and the few host calls of the start-up and of the last step
// (the standard descriptors, the files of --init, the last-directory file). Control reaches the
// host only through these and the adapters it builds.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_env.h"

namespace qiv {

struct HostProcess {
  std::vector<std::string> environment;  // "NAME=value", UTF-8, as the program was started
  std::string cwd;                       // the working directory; "/" when it cannot be read
  std::string binary_dir;                // the directory of the running binary; "." if unknown

  // The value of a variable; empty when it is not set or set to nothing.
  std::string Env(std::string_view name) const { return HostEnvValue(environment, name); }
};

// The snapshot of this process, taken once at start.
HostProcess ReadHostProcess();

// With TZ unset, the C library looks at the zone file again (a stat) on every local-time
// conversion libarchive makes, one per entry of a ZIP or of an old LZH. Naming the file the
// library would read anyway (TZ=:/etc/localtime) for this process alone makes it read the file
// once; times are the same, and the commands run keep the environment of the snapshot. Called
// after ReadHostProcess, before any thread starts; a TZ that is set, also empty, is left alone.
void ReadLocalZoneOnce();

// A standard descriptor that the caller left closed is opened on /dev/null for reading only: no
// file the run opens later takes its number, and a write to it still fails as it would have.
void KeepStandardDescriptors();

bool IsHostDirectory(const std::string& path);
// Whether the descriptor is a terminal.
bool IsHostTerminal(int fd);
// Makes a directory and the ones above it (mode 755); true when it is there afterwards.
bool MakeHostDirectories(const std::string& dir);
// The names of a directory's entries ("." and ".." aside); none when it cannot be read.
std::vector<std::string> HostDirectoryNames(const std::string& dir);
// Writes a new file (mode 644) that must not exist yet; a half-written one is removed. Empty on
// success, else why it failed (the C library's text).
std::string WriteNewHostFile(const std::string& path, std::string_view text);
// Writes a regular file, made (mode 600) or emptied first; false when it cannot.
bool ReplaceHostFile(const std::string& path, std::string_view text);

}  // namespace qiv
