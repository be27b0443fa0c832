#include "platform/terminal/frame.h"

#include <algorithm>
#include <array>
#include <string>

#include "textutil/sjis.h"

namespace qiv {
namespace {

constexpr TermCell kBlank{};

TermCell Shown(Glyph g, std::uint8_t style) {
  return TermCell{g, style, false};
}

// Columns where the labels of f·1..f·5 and f·6..f·10 start, each six cells wide.
constexpr std::array<int, 10> kLabelColumns = {4, 11, 18, 25, 32, 42, 49, 56, 63, 70};
constexpr int kLabelWidth = 6;

// Places a glyph at (row, col): a two-column glyph over col and col + 1 (a blank when it does
// not fit), a one-column glyph meant for two cells followed by a blank.
void PlaceDouble(Frame& f, int row, int col, Glyph g, std::uint8_t style) {
  if (col + 1 >= f.cols) {
    f.At(row, col) = Shown(Glyph{}, style);
    return;
  }
  if (g.width == 2) {
    f.At(row, col) = TermCell{g, style, false};
    f.At(row, col + 1) = TermCell{Glyph{}, style, true};
  } else {
    f.At(row, col) = TermCell{g, style, false};
    f.At(row, col + 1) = Shown(Glyph{}, style);
  }
}

void BuildVramRow(const Pc98Memory& mem, GlyphTable& glyphs, int row, Frame& f) {
  const int base = row * kScreenCols;
  for (int col = 0; col < f.cols;) {
    const std::uint16_t w = mem.vram_chars[static_cast<std::size_t>(base + col)];
    const std::uint8_t attr =
        static_cast<std::uint8_t>(mem.vram_attrs[static_cast<std::size_t>(base + col)] & 0xFF);
    const std::uint8_t style = StyleOfAttribute(attr);
    const bool secret = IsSecret(attr);
    const std::uint8_t lo = static_cast<std::uint8_t>(w & 0xFF);
    const std::uint8_t hi = static_cast<std::uint8_t>(w >> 8);
    if (hi == 0) {
      f.At(row, col) = secret ? kBlank : Shown(glyphs.Single(lo), style);
      ++col;
      continue;
    }
    if (lo & 0x80) {  // a right half whose left half is not beside it
      f.At(row, col) = secret ? kBlank : TermCell{Glyph{kMiddleDot, 1}, style, false};
      ++col;
      continue;
    }
    if (lo == 9 || lo == 10) {  // the one-cell rows of the kanji set
      f.At(row, col) = secret ? kBlank : Shown(glyphs.HalfRow(lo, hi), style);
      ++col;
      continue;
    }
    const bool paired =
        col + 1 < kScreenCols && mem.vram_chars[static_cast<std::size_t>(base + col + 1)] ==
                                     static_cast<std::uint16_t>((hi << 8) | lo | 0x80);
    if (!paired) {  // a left half without its right half
      f.At(row, col) = secret ? kBlank : TermCell{Glyph{kMiddleDot, 1}, style, false};
      ++col;
      continue;
    }
    if (secret) {
      f.At(row, col) = kBlank;
      if (col + 1 < f.cols) f.At(row, col + 1) = kBlank;
    } else {
      PlaceDouble(f, row, col, glyphs.Double(static_cast<std::uint8_t>(lo + 0x20), hi), style);
    }
    col += 2;
  }
}

void BuildKeyLine(const Pc98Memory& mem, GlyphTable& glyphs, int row, Frame& f) {
  const std::uint8_t style = kStylePlain | kStyleReverse;
  for (int k = 0; k < 10; ++k) {
    const auto& text = mem.fn_keys[static_cast<std::size_t>(k)];
    const int left = kLabelColumns[static_cast<std::size_t>(k)];
    for (int i = 0; i < kLabelWidth && left + i < f.cols; ++i) {
      f.At(row, left + i) = TermCell{Glyph{}, style, false};
    }
    int pos = 0;
    for (std::size_t i = 0; i < text.size() && text[i] != 0 && pos < kLabelWidth;) {
      const std::uint8_t b = text[i];
      const int col = left + pos;
      if (col >= f.cols) break;
      if (IsJisLeadByte(b) && i + 1 < text.size() && text[i + 1] != 0) {
        if (pos + 2 <= kLabelWidth) {
          const std::uint16_t jis = SjisToJis(b, text[i + 1]);
          PlaceDouble(f, row, col,
                      glyphs.Double(static_cast<std::uint8_t>(jis >> 8),
                                    static_cast<std::uint8_t>(jis & 0xFF)),
                      style);
        }
        pos += 2;
        i += 2;
        continue;
      }
      // Control codes in a key text (such as the carriage return of " EXIT \r") show blank.
      if (b >= 0x20) f.At(row, col) = TermCell{glyphs.Single(b), style, false};
      ++pos;
      ++i;
    }
  }
}

// The notice of the size needed, in the longest form that fits the width: the full one, a short
// one (below about 40 columns), the size alone; cut only where not even that fits.
std::string NoticeText(const FrameGeometry& g, int term_rows, int term_cols) {
  const std::string need = "80x" + std::to_string(g.needed_rows);
  const std::string have = std::to_string(term_cols) + "x" + std::to_string(term_rows);
  const std::string forms[] = {
      "Terminal " + have + " is too small: qiv98 needs " + need,
      "qiv98 needs " + need + " (this is " + have + ")",
      "needs " + need,
      need,
  };
  for (const std::string& f : forms) {
    if (static_cast<int>(f.size()) <= term_cols) return f;
  }
  return need;
}

}  // namespace

void PlaceNoticeRow(Frame& f, std::string_view text) {
  if (f.rows == 0) return;
  const int row = f.rows - 1;
  const std::uint8_t style = kStylePlain | kStyleReverse;
  for (int col = 0; col < f.cols; ++col) {
    const char32_t cp = static_cast<std::size_t>(col) < text.size()
                            ? static_cast<char32_t>(text[static_cast<std::size_t>(col)])
                            : U' ';
    f.At(row, col) = TermCell{Glyph{cp, 1}, style, false};
  }
}

void Frame::Reset(int r, int c) {
  rows = std::max(r, 0);
  cols = std::max(c, 0);
  cells.assign(static_cast<std::size_t>(rows * cols), kBlank);
}

FrameGeometry ComputeGeometry(const Pc98Memory& mem, int term_rows, int term_cols, bool full) {
  FrameGeometry g;
  g.screen_lines = std::clamp(mem.work[kWaLastLine] + 1, 1, kMaxScreenLines);
  g.key_line = full && mem.work[kWaKeyLine] != 0;
  g.needed_rows = g.screen_lines + (g.key_line ? 1 : 0);
  if (!full) {
    // The user's screen has no key line of the system's: every row of the screen mode is text
    // (a prompt on the bottom row shows there, whatever the key line of the mode).
    g.screen_lines = mem.work[kWaLines25] != 0 ? 25 : 20;
    g.needed_rows = g.screen_lines;
    g.rows = g.screen_lines;
    g.cols = kScreenCols;
    return g;
  }
  term_rows = std::max(term_rows, 0);
  term_cols = std::max(term_cols, 0);
  // One row short for the key line (80x24 for the 25-line screen): the text rows are shown, the
  // key line is left out, and nothing is too small. The size needed is then the text rows alone.
  if (g.key_line && term_rows < g.needed_rows) {
    g.key_line = false;
    g.key_line_dropped = true;
    g.needed_rows = g.screen_lines;
  }
  g.too_small = term_cols < kScreenCols || term_rows < g.needed_rows;
  g.cols = std::min(term_cols, kScreenCols);
  g.rows = g.too_small ? std::min(term_rows, g.needed_rows + 1) : g.needed_rows;
  return g;
}

void BuildFrame(const Pc98Memory& mem, GlyphTable& glyphs, const FrameGeometry& g, int term_rows,
                int term_cols, Frame& out) {
  out.Reset(g.rows, g.cols);
  if (out.rows == 0 || out.cols == 0) return;
  const int vram_rows = std::min(g.screen_lines, out.rows);
  for (int row = 0; row < vram_rows; ++row) BuildVramRow(mem, glyphs, row, out);
  if (g.key_line && g.screen_lines < out.rows) BuildKeyLine(mem, glyphs, g.screen_lines, out);
  if (g.too_small) PlaceNoticeRow(out, NoticeText(g, term_rows, term_cols));
}

void DiffFrames(const Frame& shown, const Frame& want, std::vector<CellPos>& out) {
  out.clear();
  const bool all = shown.rows != want.rows || shown.cols != want.cols;
  for (int row = 0; row < want.rows; ++row) {
    int last = -1;  // the last column added on this row
    for (int col = 0; col < want.cols; ++col) {
      if (!all && shown.At(row, col) == want.At(row, col)) continue;
      int lead = col;
      while (lead > 0 && want.At(row, lead).continuation) --lead;
      if (want.At(row, lead).continuation) continue;  // nothing starts there
      if (lead > last) {
        out.push_back(CellPos{static_cast<std::int16_t>(row), static_cast<std::int16_t>(lead)});
        last = lead;
      }
    }
  }
}

int CursorShapeFromGdc(const GdcWrites& writes) {
  std::array<std::uint8_t, 3> p{};
  if (!writes.LastCursorForm(p)) return 0;
  const int lines = (p[0] & 0x1F) + 1;
  const int top = p[1] & 0x1F;
  const int bottom = p[2] >> 3;
  const bool steady = (p[1] & 0x20) != 0;
  // A cursor covering at least half the cell is nearest to a block, a lower one to the underline.
  const bool block = (bottom - top + 1) * 2 >= lines;
  if (block) return steady ? 2 : 1;
  return steady ? 4 : 3;
}

CursorView ComputeCursor(const Pc98Memory& mem, const FrameGeometry& g) {
  CursorView v;
  v.col = std::min<int>(mem.cursor_col, kScreenCols - 1);
  v.row = mem.cursor_row;
  v.visible =
      mem.work[kWaCursorShown] != 0 && v.row < std::min(g.screen_lines, g.rows) && v.col < g.cols;
  v.shape = CursorShapeFromGdc(mem.gdc_writes);
  return v;
}

}  // namespace qiv
