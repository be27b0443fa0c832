// The picture the terminal is to show, cell by cell, built from the PC-98 memory.
//
// A frame is a grid of terminal cells: rows 1..ScreenLines of the text VRAM from the top left,
// the function-key line below them when it is on, and a one-line notice when the terminal is too
// small. The presenter keeps the frame last shown and sends only the cells that differ.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/pc98.h"
#include "platform/terminal/glyphs.h"

namespace qiv {

struct TermCell {
  Glyph glyph;                       // for the cell that starts a glyph
  std::uint8_t style = kStylePlain;  // glyphs.h style bits
  bool continuation = false;         // the right column of a two-column glyph

  friend bool operator==(const TermCell&, const TermCell&) = default;
};
static_assert(sizeof(TermCell) == 8, "a frame cell is two words");

struct Frame {
  int rows = 0;
  int cols = 0;
  std::vector<TermCell> cells;  // rows x cols, row by row

  void Reset(int r, int c);
  TermCell& At(int row, int col) { return cells[static_cast<std::size_t>(row * cols + col)]; }
  const TermCell& At(int row, int col) const {
    return cells[static_cast<std::size_t>(row * cols + col)];
  }
  friend bool operator==(const Frame&, const Frame&) = default;
};

inline constexpr int kScreenCols = 80;
inline constexpr int kMaxScreenLines = 25;

// How the PC-98 screen sits on the terminal.
struct FrameGeometry {
  int screen_lines = 0;  // VRAM rows shown (work-area 0112h + 1)
  bool key_line = false;
  bool key_line_dropped = false;  // the key line is on, but the terminal has no row for it
  int needed_rows = 0;  // screen_lines, plus the key line when the terminal has a row for it
  bool too_small = false;
  int rows = 0;  // rows of the frame
  int cols = 0;  // columns of the frame
};

// Geometry on a terminal of term_rows x term_cols. With the full picture false (the terminal
// is the user's) only the VRAM rows are placed, at their own rows, whatever the size: all 20 or
// 25 of the mode, the key line's row too.
FrameGeometry ComputeGeometry(const Pc98Memory& mem, int term_rows, int term_cols, bool full);

// Builds the frame: VRAM cells, and with g.key_line the labels of function keys 1..10 in two
// groups of five in reverse video, and with g.too_small the notice of the size needed.
void BuildFrame(const Pc98Memory& mem, GlyphTable& glyphs, const FrameGeometry& g, int term_rows,
                int term_cols, Frame& out);

// A one-line notice in reverse video over the bottom row of the frame, cut at its width.
void PlaceNoticeRow(Frame& f, std::string_view text);

// The cells of `want` to draw so that the terminal showing `shown` shows `want`: the starting
// columns of the glyphs that differ, row by row, left to right (every glyph when the sizes
// differ).
struct CellPos {
  std::int16_t row = 0;  // a frame is at most 26 x 80
  std::int16_t col = 0;
  friend bool operator==(const CellPos&, const CellPos&) = default;
};
void DiffFrames(const Frame& shown, const Frame& want, std::vector<CellPos>& out);

// The cursor as the terminal is to show it.
struct CursorView {
  bool visible = false;
  int row = 0;
  int col = 0;
  // DECSCUSR shape: 0 unknown (the terminal's own), 1 blinking block, 2 steady block,
  // 3 blinking underline, 4 steady underline.
  int shape = 0;
  friend bool operator==(const CursorView&, const CursorView&) = default;
};
// Shown when work-area 011Bh says so and the console cursor is inside the VRAM rows of the
// frame; the shape from the last cursor-form command the text GDC was sent.
CursorView ComputeCursor(const Pc98Memory& mem, const FrameGeometry& g);
// The DECSCUSR shape of the last complete CSRFORM command (4Bh to port 62h and three parameter
// bytes to port 60h) in the GDC writes; 0 when there is none.
int CursorShapeFromGdc(const GdcWrites& writes);

}  // namespace qiv
