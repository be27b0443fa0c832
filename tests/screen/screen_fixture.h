// What the screen tests share: a PC-98 in its start state and helpers to read its VRAM.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doubles/console_probe.h"
#include "platform/console.h"
#include "platform/pc98.h"
#include "screen/screen.h"

namespace qiv::testing {

// Collects what is written to it.
class StringSink : public TextSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

struct Pc98 {
  Pc98() { ConsoleProbe(console).ObserveEscapes(&escapes); }

  Pc98Memory mem;
  StringSink out;
  StringSink escapes;
  Console console{mem, &out};
  Screen screen{console};

  static int Index(int col, int row) { return 80 * (row - 1) + (col - 1); }
  std::uint16_t Char(int col, int row) const { return mem.vram_chars[Index(col, row)]; }
  std::uint16_t Attr(int col, int row) const { return mem.vram_attrs[Index(col, row)]; }
  // The low bytes of a row's cells from col, n cells: readable for single-byte text.
  std::string RowText(int row, int col = 1, int n = 80) const {
    std::string s;
    for (int c = col; c < col + n; ++c) s.push_back(static_cast<char>(Char(c, row) & 0xFF));
    return s;
  }
};

}  // namespace qiv::testing
