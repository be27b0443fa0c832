// The directory list: the log directories shown in the directory pane.
#pragma once

#include <array>
#include <cstdint>

#include "textutil/counted_str.h"

namespace qiv {

// An entry of the directory list; the same layout serves as a file slot of a log entry.
struct DirEntry {
  std::uint8_t column = 0;  // screen column of the entry's cell
  std::uint8_t row = 0;     // screen row of that cell
  std::uint8_t page = 0;    // pane page (from 1) that holds the entry
  Str12 name;               // 8.3 name as the search returned it, or "."
  std::int64_t size = 0;    // file size in bytes (64-bit: large files stay positive)
  std::uint32_t time = 0;   // DOS packed date and time, 0 when there is none
};

struct DirList {
  static constexpr int kMax = 100;
  std::array<DirEntry, kMax> entry{};  // entry[i - 1] is list position i
  std::int16_t count = 0;

  DirEntry& at(int i) { return entry[i - 1]; }  // position from 1
  const DirEntry& at(int i) const { return entry[i - 1]; }
};

}  // namespace qiv
