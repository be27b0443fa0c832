// The in-memory platform of a run laid out as the panes find it, for the pane tests, with helpers
// that read the text VRAM back as Shift-JIS rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doubles/run_fixture.h"
#include "platform/console.h"
#include "platform/encoding.h"
#include "state/state.h"
#include "textutil/sjis.h"

namespace qiv::testing {

// Shift-JIS bytes of a UTF-8 literal, so that expectations read as the screen shows them.
inline std::string Sj(std::string_view utf8) {
  return Utf8ToSjis(utf8);
}

struct PaneFixture : RunPlatform {
  PaneFixture() {
    screen.Start();
    screen.SetScreenMode(modeLines25 | modeKeyLineOff);
    st.layout = Layout{};  // 80 x 25, 8 cell columns, no status line
    st.cfg.settings.dir_masks.count = 1;
    st.cfg.settings.dir_masks.mask[0] = "*.*";
  }

  // The log directory A:\LOG\ made current, as start-up leaves it.
  void UseLogDir(std::string_view log_dir = "A:\\LOG\\") {
    st.log_dir = log_dir;
    std::string_view d = log_dir.size() > 3 ? log_dir.substr(0, log_dir.size() - 1) : log_dir;
    if (d.size() > 3) dos.AddDir(d);
    dos.SetCurrent(d);
  }
  void SetMasks(MaskList& list, std::initializer_list<std::string_view> masks) {
    list.count = 0;
    for (std::string_view m : masks) list.mask[list.count++] = m;
  }
  // A directory list of the given names, the cursor on position `cursor`.
  void SetDirs(std::initializer_list<std::string_view> names, int cursor = 1) {
    st.dirs.count = 0;
    for (std::string_view n : names) {
      DirEntry& e = st.dirs.at(++st.dirs.count);
      e = DirEntry{};
      e.name = n;
    }
    st.loop.dir_cursor = static_cast<std::int16_t>(cursor);
  }

  // The 80 cells of a row as Shift-JIS bytes: a double-width character gives its two bytes over
  // its two cells, a cell never written a blank.
  std::string Row(int row) const {
    std::string out;
    for (int col = 1; col <= 80; ++col) {
      std::uint16_t w = mem.vram_chars[static_cast<std::size_t>(80 * (row - 1) + col - 1)];
      auto lo = static_cast<std::uint8_t>(w & 0xFF);
      auto hi = static_cast<std::uint8_t>(w >> 8);
      if (hi == 0) {
        out += static_cast<char>(lo == 0 ? ' ' : lo);
      } else if ((lo & 0x80) == 0) {
        // Left half: JIS j1 = lo + 20h, j2 = hi, back to Shift-JIS.
        std::uint16_t sj = JisToSjis(static_cast<std::uint8_t>(lo + 0x20), hi);
        out += static_cast<char>(sj >> 8);
        out += static_cast<char>(sj & 0xFF);
      }
    }
    return out;
  }
  // Bytes from column `col` (from 1), `n` long.
  std::string At(int col, int row, std::size_t n) const {
    return Row(row).substr(static_cast<std::size_t>(col - 1), n);
  }
  // The character word of a cell.
  std::uint16_t Cell(int col, int row) const {
    return mem.vram_chars[static_cast<std::size_t>(80 * (row - 1) + col - 1)];
  }
  // A cell's attribute in the system form that callers pass to SetAttribute.
  std::uint8_t AttrAt(int col, int row) const {
    return static_cast<std::uint8_t>(
        (mem.vram_attrs[static_cast<std::size_t>(80 * (row - 1) + col - 1)] & 0xFF) ^ 0x01);
  }
  // The attribute in force after a drawing operation.
  std::uint8_t CurrentAttr() const {
    return static_cast<std::uint8_t>(mem.work[kWaAttribute] ^ 0x01);
  }
};

}  // namespace qiv::testing
