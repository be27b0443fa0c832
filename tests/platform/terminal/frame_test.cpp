// Glyphs, frames and the cell diff of the terminal presenter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/frame.h"
#include "platform/terminal/glyphs.h"
#include "screen/screen.h"

namespace qiv {
namespace {

class TerminalFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureUtf8Locale());
    screen.Start();
  }
  Frame Build(int rows = 25, int cols = 80, bool ambiguous_wide = false) {
    GlyphTable glyphs(ambiguous_wide);
    Frame f;
    BuildFrame(mem, glyphs, ComputeGeometry(mem, rows, cols, true), rows, cols, f);
    return f;
  }
  // The text of a frame row, continuation cells left out.
  static std::u32string Row(const Frame& f, int row) {
    std::u32string s;
    for (int c = 0; c < f.cols; ++c) {
      if (!f.At(row, c).continuation) s.push_back(f.At(row, c).glyph.cp);
    }
    return s;
  }
  Pc98Memory mem;
  Console console{mem};
  Screen screen{console};
};

TEST(Glyphs, SingleByteCharacterSet) {
  GlyphTable g(false);
  const struct {
    std::uint8_t byte;
    char32_t cp;
  } cases[] = {
      {0x41, U'A'},       {0x5C, U'\\'},     {0x00, U' '},      {0x7F, U' '},
      {0x01, U'\u2401'},  {0x1B, U'\u241B'}, {0x1C, U'\u2192'}, {0x1F, U'\u2193'},
      {0x80, U'\u2581'},  {0x87, U'\u2588'}, {0x88, U'\u258F'}, {0x8E, U'\u2589'},
      {0x8F, U'\u253C'},  {0x93, U'\u251C'}, {0x94, U'\u2594'}, {0x95, U'\u2500'},
      {0x96, U'\u2502'},  {0x97, U'\u2595'}, {0x98, U'\u250C'}, {0x9B, U'\u2518'},
      {0x9C, U'\u256D'},  {0x9E, U'\u2570'}, {0x9F, U'\u256F'}, {0xA0, U' '},
      {0xA1, U'\uFF61'},  {0xDF, U'\uFF9F'}, {0xE0, U'\u2550'}, {0xE3, U'\u2561'},
      {0xE4, U'\u25E2'},  {0xE7, U'\u25E4'}, {0xE8, U'\u2660'}, {0xEB, U'\u2663'},
      {0xEC, U'\u25CF'},  {0xED, U'\u25CB'}, {0xF0, U'\u2573'}, {0xF1, kMiddleDot},
      {0xF7, kMiddleDot}, {0xF8, U' '},      {0xFC, U'\\'},     {0xFF, U' '},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(g.Single(c.byte), (Glyph{c.cp, 1})) << std::hex << int(c.byte);
  }
}

TEST(Glyphs, AmbiguousWideTerminalGetsAsciiLines) {
  GlyphTable g(true);
  EXPECT_EQ(g.Single(0x95).cp, U'-');
  EXPECT_EQ(g.Single(0x96).cp, U'|');
  for (int c : {0x8F, 0x93, 0x98, 0x9B, 0x9C, 0x9F, 0xE1})
    EXPECT_EQ(g.Single(static_cast<std::uint8_t>(c)).cp, U'+');
  EXPECT_EQ(g.Single('A').cp, U'A');  // ASCII and kana stay
  EXPECT_EQ(g.Single(0xB1).cp, U'\uFF71');
  // Every single-byte glyph is one column on such a terminal.
  for (int c = 0; c < 256; ++c) {
    const char32_t cp = g.Single(static_cast<std::uint8_t>(c)).cp;
    EXPECT_TRUE(cp < 0x80 || (cp >= 0x2400 && cp <= 0x241F) || (cp >= 0xFF61 && cp <= 0xFF9F))
        << std::hex << c;
  }
}

TEST(Glyphs, ShiftJisAndJisRoundTrip) {
  EXPECT_EQ(SjisToJis(0x81, 0x40), 0x2121);
  EXPECT_EQ(SjisToJis(0x82, 0xA0), 0x2422);
  EXPECT_EQ(SjisToJis(0x8A, 0xBF), 0x3441);
  EXPECT_EQ(SjisToJis(0xEA, 0xA4), 0x7426);
  for (int j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (int j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::uint16_t s =
          JisToSjis(static_cast<std::uint8_t>(j1), static_cast<std::uint8_t>(j2));
      ASSERT_EQ(SjisToJis(static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s & 0xFF)),
                (j1 << 8) | j2);
    }
  }
}

TEST_F(TerminalFrame, DoubleWidthCharactersTakeTwoCells) {
  screen.WriteAt(1, 1,
                 "\x8A\xBF\x81\x99"
                 "A");  // 漢☆A
  const Frame f = Build();
  EXPECT_EQ(f.At(0, 0).glyph, (Glyph{U'\u6F22', 2}));
  EXPECT_TRUE(f.At(0, 1).continuation);
  // ☆ is one column wide on the terminal: a blank after it keeps its two cells.
  EXPECT_EQ(f.At(0, 2).glyph, (Glyph{U'\u2606', 1}));
  EXPECT_FALSE(f.At(0, 3).continuation);
  EXPECT_EQ(f.At(0, 3).glyph.cp, U' ');
  EXPECT_EQ(f.At(0, 4).glyph.cp, U'A');
  // Where ambiguous characters are wide, ☆ covers both cells itself.
  const Frame w = Build(25, 80, true);
  EXPECT_EQ(w.At(0, 2).glyph, (Glyph{U'\u2606', 2}));
  EXPECT_TRUE(w.At(0, 3).continuation);
}

TEST_F(TerminalFrame, HalvesOneCellRowsAndCodesWithoutForm) {
  auto put = [this](int col, std::uint16_t word) {
    mem.vram_chars[static_cast<std::size_t>(col)] = word;
  };
  put(0, 0x4109);  // JIS 2941: half-width A
  put(1, 0x310A);  // JIS 2A31: half-width katakana ｱ
  put(2, 0x4194);  // a right half alone
  put(3, 0x4114);  // a left half whose right half is another character's
  put(4, 0x2294);
  put(5, 0x2100);  // JIS row 0: no such character
  put(6, 0x2180);
  put(7, 0x7F54);  // JIS 747F: outside the set
  put(8, 0x7FD4);
  const std::u32string row = Row(Build(), 0);
  EXPECT_EQ(row.substr(0, 7), std::u32string(U"A\uFF71\uFF65\uFF65\uFF65\u3013\u3013"));
}

TEST_F(TerminalFrame, AttributesAndSecretCells) {
  const struct {
    std::uint8_t hw;
    std::uint8_t style;
  } cases[] = {
      // White is the terminal's own foreground, readable on a light background too.
      {0xE1, kStylePlain},
      {0x41, 1},
      {0x81, 2},
      {0x21, 4},
      {0xC1, 3},
      {0x01, 0},
      {0xE5, kStylePlain | kStyleReverse},
      {0xE9, kStylePlain | kStyleUnderline},
      {0xE3, kStylePlain | kStyleBlink},
      {0xC9, 3 | kStyleUnderline},  // the log cursor: yellow, underlined
      {0xF1, kStylePlain},          // the vertical line is not shown
  };
  for (const auto& c : cases) EXPECT_EQ(StyleOfAttribute(c.hw), c.style) << std::hex << int(c.hw);

  screen.SetAttribute(0xE5);  // system form: hardware E4h, secret and reverse
  screen.WriteAt(1, 1, "AB\x8A\xBF");
  const Frame f = Build();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(f.At(0, c), TermCell{}) << c;
}

TEST_F(TerminalFrame, FunctionKeyLineAndScreenRows) {
  const std::string menu = "MENU";
  std::copy(menu.begin(), menu.end(), mem.fn_keys[0].begin());
  const std::string kanji =
      "\x8A\xBF\x8E\x9A"
      "ABC";  // 漢字ABC: cut at six cells
  std::copy(kanji.begin(), kanji.end(), mem.fn_keys[5].begin());
  screen.WriteAt(1, 24, "last");
  screen.WriteAt(1, 25, "hidden");  // below ScreenLines: the key line takes that row
  const Frame f = Build();
  ASSERT_EQ(f.rows, 25);
  EXPECT_EQ(Row(f, 23).substr(0, 4), U"last");
  const std::u32string keys = Row(f, 24);
  EXPECT_EQ(keys.substr(0, 11), U"    MENU   ");
  EXPECT_EQ(f.At(24, 4).style, kStylePlain | kStyleReverse);
  EXPECT_EQ(f.At(24, 3).style, kStylePlain);
  EXPECT_EQ(f.At(24, 42).glyph.cp, U'\u6F22');
  EXPECT_EQ(f.At(24, 44).glyph.cp, U'\u5B57');
  EXPECT_EQ(f.At(24, 46).glyph.cp, U'A');
  EXPECT_EQ(f.At(24, 47).glyph.cp, U'B');
  EXPECT_EQ(f.At(24, 48).glyph.cp, U' ');  // C is the seventh byte

  screen.SetScreenMode(modeKeyLineOff);
  const Frame no_keys = Build();
  ASSERT_EQ(no_keys.rows, 25);
  EXPECT_EQ(Row(no_keys, 24).substr(0, 6), U"hidden");
  screen.SetScreenMode(modeLines20);
  EXPECT_EQ(Build().rows, 20);
}

TEST_F(TerminalFrame, SmallTerminalShowsWhatFitsAndTheSizeNeeded) {
  screen.WriteAt(1, 1, "0123456789");
  const Frame f = Build(20, 8);
  ASSERT_EQ(f.rows, 20);
  ASSERT_EQ(f.cols, 8);
  EXPECT_EQ(Row(f, 0), U"01234567");
  GlyphTable glyphs(false);
  Frame wide;
  BuildFrame(mem, glyphs, ComputeGeometry(mem, 20, 100, true), 20, 100, wide);
  const std::u32string notice = Row(wide, 19);
  EXPECT_NE(notice.find(U"needs 80x24"), std::u32string::npos);
  EXPECT_NE(notice.find(U"100x20"), std::u32string::npos);
  // A taller terminal than needed: the notice goes under the screen rows (the key line is
  // left out on a terminal too narrow for it).
  const Frame narrow = Build(40, 60);
  ASSERT_EQ(narrow.rows, 26);
  EXPECT_NE(Row(narrow, 25).find(U"needs"), std::u32string::npos);
  // A double-width character cut by the right edge shows blank.
  screen.WriteAt(7, 2, "\x8A\xBF");
  EXPECT_EQ(Build(20, 7).At(1, 6).glyph.cp, U' ');
}

TEST_F(TerminalFrame, EightyByTwentyFourShowsTheTextRowsWithoutTheKeyLine) {
  const std::string label = "MENU";
  std::copy(label.begin(), label.end(), mem.fn_keys[0].begin());
  screen.WriteAt(1, 24, "last row");
  const FrameGeometry g = ComputeGeometry(mem, 24, 80, true);
  EXPECT_FALSE(g.too_small);
  EXPECT_FALSE(g.key_line);
  const Frame f = Build(24, 80);
  ASSERT_EQ(f.rows, 24);
  EXPECT_EQ(Row(f, 23).substr(0, 8), U"last row");
  for (int r = 0; r < f.rows; ++r) EXPECT_EQ(Row(f, r).find(U"MENU"), std::u32string::npos) << r;
  // 80x25 shows the key line; a bigger terminal keeps the screen at the top left.
  EXPECT_TRUE(ComputeGeometry(mem, 25, 80, true).key_line);
  const Frame big = Build(50, 200);
  ASSERT_EQ(big.rows, 25);
  ASSERT_EQ(big.cols, 80);
  EXPECT_EQ(Row(big, 23).substr(0, 8), U"last row");
  EXPECT_EQ(Row(big, 24).substr(4, 4), U"MENU");
}

TEST_F(TerminalFrame, TooSmallNoticeFitsEveryWidthAndNamesTheSize) {
  const struct {
    int cols;
    std::u32string notice;
  } cases[] = {
      {79, U"Terminal 79x10 is too small: qiv98 needs 80x24"},
      {46, U"Terminal 46x10 is too small: qiv98 needs 80x24"},
      {40, U"qiv98 needs 80x24 (this is 40x10)"},
      {33, U"qiv98 needs 80x24 (this is 33x10)"},
      {20, U"needs 80x24"},
      {7, U"80x24"},
      {3, U"80x"},
  };
  for (const auto& c : cases) {
    const Frame f = Build(10, c.cols);
    ASSERT_EQ(f.cols, c.cols);
    std::u32string row = Row(f, f.rows - 1);
    row.erase(row.find_last_not_of(U' ') + 1);
    EXPECT_EQ(row, c.notice) << c.cols;
  }
}

TEST_F(TerminalFrame, DiffSendsOnlyChangedGlyphs) {
  screen.WriteAt(1, 1,
                 "\x8A\xBF\x8E\x9A"
                 "ab");
  const Frame before = Build();
  std::vector<CellPos> d;
  DiffFrames(before, before, d);
  EXPECT_TRUE(d.empty());

  screen.WriteAt(3, 1, "\x8A\xBF");  // 字 -> 漢: one glyph at column 3
  screen.WriteAt(5, 3, "x");
  DiffFrames(before, Build(), d);
  EXPECT_EQ(d, (std::vector<CellPos>{{0, 2}, {2, 4}}));

  // A narrow character over the right half: the left half becomes a blank too.
  const Frame mid = Build();
  screen.WriteAt(2, 1, "z");
  DiffFrames(mid, Build(), d);
  EXPECT_EQ(d, (std::vector<CellPos>{{0, 0}, {0, 1}}));

  // A new size draws everything.
  DiffFrames(Frame{}, Build(), d);
  EXPECT_EQ(d.size(), 25u * 80u - 1u);  // one glyph on row 1 is two columns wide
}

TEST_F(TerminalFrame, CursorFollowsWorkAreaAndForm) {
  screen.SetCursorPos(10, 5);
  FrameGeometry g = ComputeGeometry(mem, 25, 80, true);
  CursorView v = ComputeCursor(mem, g);
  EXPECT_TRUE(v.visible);
  EXPECT_EQ(v.row, 4);
  EXPECT_EQ(v.col, 9);
  EXPECT_EQ(v.shape, 1);  // the standard form: blinking block

  const struct {
    std::uint16_t form;
    int shape;
  } forms[] = {{curSteady | curBlock, 2},
               {curBlink | curHalf, 1},
               {curBlink | curQuarter, 3},
               {curSteady | curUnderline, 4}};
  for (const auto& f : forms) {
    screen.SetCursorForm(f.form);
    EXPECT_EQ(ComputeCursor(mem, g).shape, f.shape) << std::hex << f.form;
  }
  screen.SetScreenMode(modeLines20);
  screen.SetCursorForm(curSteady | curUnderline);
  g = ComputeGeometry(mem, 25, 80, true);
  EXPECT_EQ(ComputeCursor(mem, g).shape, 4);

  screen.SetCursorForm(curHide);
  EXPECT_FALSE(ComputeCursor(mem, g).visible);
  screen.SetCursorForm(curShow);
  screen.SetCursorPos(1, 25);  // on the key line's row: not on the screen
  EXPECT_FALSE(ComputeCursor(mem, ComputeGeometry(mem, 25, 80, true)).visible);
  EXPECT_EQ(CursorShapeFromGdc({}), 0);
}

}  // namespace
}  // namespace qiv
