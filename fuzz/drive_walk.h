// The walk the drive fuzzers share: lists the directories of a drive below its root, to a small
// depth, and reads every file found line by line; `seen`, when given, gets each entry found
// (name, size, time, attributes) and each file's number of lines.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/image_drive.h"

namespace qiv::fuzzing {

inline void WalkFrom(ImageDrive& drive, std::vector<std::string>& path, int depth, int max_depth,
                     std::vector<std::string>* seen) {
  std::vector<std::string_view> comps(path.begin(), path.end());
  FindEntry e;
  std::unique_ptr<DirSearch> s = drive.Find(comps, "*.*", kAttrDirectory, e);
  std::vector<std::string> dirs, files;
  for (int n = 0; s && n < 64; ++n) {
    std::string name(e.name.view());
    if (name != "." && name != "..") {
      ((e.attr & kAttrDirectory) ? dirs : files).push_back(name);
      if (seen != nullptr) {
        seen->push_back(name + " " + std::to_string(e.size) + " " + std::to_string(e.time) + " " +
                        std::to_string(e.attr));
      }
    }
    if (!s->Next(e)) break;
  }
  for (const std::string& f : files) {
    comps.push_back(f);
    if (auto t = drive.OpenText(comps); t.ok()) {
      Str255 line;
      int n = 0;
      while (n < 1000 && (*t)->ReadLine(line) == TextFile::Read::kLine) ++n;
      if (seen != nullptr) seen->push_back(std::to_string(n));
    }
    comps.pop_back();
  }
  if (depth >= max_depth) return;
  for (const std::string& d : dirs) {
    path.push_back(d);
    WalkFrom(drive, path, depth + 1, max_depth, seen);
    path.pop_back();
  }
}

// Walks `drive` from its root down to `max_depth` directories.
inline void WalkDrive(ImageDrive& drive, int max_depth, std::vector<std::string>* seen = nullptr) {
  std::vector<std::string> path;
  WalkFrom(drive, path, 0, max_depth, seen);
}

}  // namespace qiv::fuzzing
