// The text-screen layer on Pc98Memory: cells, texts, modes, cursor form, clearing, save/restore.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "screen_fixture.h"

namespace qiv {
namespace {

using testing::Pc98;

// Every VRAM word that differs between two memories, as "chars[i]" / "attrs[i]".
std::vector<std::string> Changed(const Pc98Memory& a, const Pc98Memory& b) {
  std::vector<std::string> out;
  for (int i = 0; i < kVramWords; ++i) {
    if (a.vram_chars[i] != b.vram_chars[i]) out.push_back("chars[" + std::to_string(i) + "]");
    if (a.vram_attrs[i] != b.vram_attrs[i]) out.push_back("attrs[" + std::to_string(i) + "]");
  }
  return out;
}

TEST(PutCell, ConvertsShiftJisAndWritesCells) {
  struct Case {
    std::uint16_t code;
    std::uint16_t left, right;  // right 0: a one-cell character (the next cell keeps its blank)
  };
  const Case cases[] = {
      {0x0041, 0x0041, 0},       // ASCII
      {0x0095, 0x0095, 0},       // frame piece
      {0x00B1, 0x00B1, 0},       // half-width katakana
      {0x8140, 0x2101, 0x2181},  // ideographic space, JIS 2121
      {0x2121, 0x2101, 0x2181},  // the same as a JIS code: not converted
      {0x82A0, 0x2204, 0x2284},  // JIS 2422
      {0x889F, 0x2110, 0x2190},  // JIS 3021: trail 9Fh starts the even row
      {0x9F7E, 0x5F3D, 0x5FBD},  // JIS 5D5F: trail below 80h, lo below 61h
      {0xE040, 0x213F, 0x21BF},  // JIS 5F21: lead from the E0h block
      {0xEAA4, 0x2654, 0x26D4},  // JIS 7426: the last character of JIS level 2
      {0x8540, 0x2109, 0},       // JIS 2921: row 9 takes one cell
      {0x2A21, 0x210A, 0},       // JIS row 10 given directly: one cell
      {0xF040, 0x40D0, 0x40D0},  // no lead byte of this layer: taken as a JIS code
      {0xFFFF, 0xFFDF, 0xFFDF},  // no font has it; still two cells inside the row
  };
  for (const Case& c : cases) {
    Pc98 p;
    p.console.SetAttribute(0x45);
    p.screen.PutCell(10, 3, c.code);
    EXPECT_EQ(p.Char(10, 3), c.left) << std::hex << c.code;
    EXPECT_EQ(p.Attr(10, 3), 0x45) << std::hex << c.code;
    EXPECT_EQ(p.Char(11, 3), c.right == 0 ? 0x20 : c.right) << std::hex << c.code;
    EXPECT_EQ(p.Attr(11, 3), c.right == 0 ? 0xE1 : 0x45) << std::hex << c.code;
    EXPECT_EQ(p.Char(12, 3), 0x20) << std::hex << c.code;
    EXPECT_EQ(p.Char(9, 3), 0x20) << std::hex << c.code;
  }
}

TEST(PutCell, RepairsCutDoubleWidthCharacters) {
  Pc98 p;
  p.screen.PutCell(10, 2, 0x889F);  // columns 10, 11
  p.screen.PutCell(20, 2, 0x889F);  // columns 20, 21
  p.console.SetAttribute(0x85);
  p.screen.PutCell(11, 2, 'A');  // over a right half: the left half becomes a blank
  p.screen.PutCell(20, 2, 'B');  // over a left half: the right half becomes a blank
  EXPECT_EQ(p.Char(10, 2), 0x20);
  EXPECT_EQ(p.Attr(10, 2), 0xE1);  // repaired cells keep their attribute
  EXPECT_EQ(p.Char(11, 2), 'A');
  EXPECT_EQ(p.Char(20, 2), 'B');
  EXPECT_EQ(p.Char(21, 2), 0x20);
  EXPECT_EQ(p.Attr(21, 2), 0xE1);

  // A double-width write over the halves of two others blanks both outer halves.
  p.screen.PutCell(30, 2, 0x889F);
  p.screen.PutCell(32, 2, 0x889F);
  p.screen.PutCell(31, 2, 0x82A0);
  EXPECT_EQ(p.Char(30, 2), 0x20);
  EXPECT_EQ(p.Char(31, 2), 0x2204);
  EXPECT_EQ(p.Char(32, 2), 0x2284);
  EXPECT_EQ(p.Char(33, 2), 0x20);

  // Column 1 never touches the cell before it (column 80 of the row above).
  p.mem.vram_chars[Pc98::Index(80, 4)] = 0x3090;
  p.mem.vram_chars[Pc98::Index(1, 5)] = 0x3090;
  p.screen.PutCell(1, 5, 'C');
  EXPECT_EQ(p.Char(80, 4), 0x3090);

  // After column 80 the next cell is column 1 of the next row.
  p.screen.PutCell(1, 7, 0x889F);
  p.screen.PutCell(80, 6, 'D');
  EXPECT_EQ(p.Char(1, 7), 0x2110);  // a left half: left alone
  p.mem.vram_chars[Pc98::Index(1, 8)] = 0x3090;
  p.screen.PutCell(79, 7, 0x82A0);  // columns 79, 80; row 8 column 1 was a right half
  EXPECT_EQ(p.Char(1, 8), 0x20);
}

TEST(PutCell, PositionsOffTheScreenWriteNothingOutsideThePlanes) {
  struct Case {
    int col, row;
    std::uint16_t code;
    std::vector<int> written;  // word indices expected to change
  };
  const Case cases[] = {
      {0, 1, 'x', {}},           {0, 5, 0x889F, {}}, {81, 1, 'x', {}},
      {255, 255, 0x889F, {}},    {1, 0, 'x', {}},    {80, 52, 'x', {}},  // word 4159
      {16, 52, 0x889F, {4095}},   // the last word: the right half has no cell
      {80, 51, 'x', {4079}},      // still inside the planes
      {80, 1, 0x889F, {79, 80}},  // the right half goes to row 2, column 1
  };
  for (const Case& c : cases) {
    Pc98 p;
    p.mem.vram_chars.fill(0x3090);  // right halves everywhere: every repair would fire
    p.console.SetAttribute(0x45);
    const Pc98Memory before = p.mem;
    p.screen.PutCell(static_cast<std::uint8_t>(c.col), static_cast<std::uint8_t>(c.row), c.code);
    std::vector<std::string> expected;
    for (int i : c.written) {
      expected.push_back("chars[" + std::to_string(i) + "]");
      expected.push_back("attrs[" + std::to_string(i) + "]");
    }
    std::vector<std::string> changed = Changed(before, p.mem);
    // Repairs of the neighbours are allowed; only the written words are checked exactly.
    for (const std::string& e : expected) {
      EXPECT_NE(std::find(changed.begin(), changed.end(), e), changed.end())
          << c.col << "," << c.row << " " << e;
    }
    if (c.written.empty()) {
      EXPECT_TRUE(changed.empty()) << c.col << "," << c.row;
    }
  }
}

TEST(WriteAt, EdgesOfTheTextAndTheRow) {
  struct Case {
    int col;
    std::string text;
    std::vector<std::pair<int, std::uint16_t>> cells;  // (column, word) on row 3
    int cursor_col;                                    // from 1
  };
  const Case cases[] = {
      {1, "", {{1, 0x20}}, 1},
      {5, "ab", {{5, 'a'}, {6, 'b'}, {7, 0x20}}, 7},
      {79, "\x88\x9F", {{79, 0x2110}, {80, 0x2190}}, 80},       // cursor past 80 stays at 80
      {79, "a\x88\x9F", {{79, 'a'}, {80, 0x20}}, 80},           // no room: a blank
      {1, "a\x88", {{1, 'a'}, {2, 0x88}, {3, 0x20}}, 3},        // lead byte at the end
      {1, "\x9F", {{1, 0x9F}}, 2},                              // a lone lead byte
      {1, "\x40\x9F\x40", {{1, 0x40}, {2, 0x213D}}, 4},         // lone trail byte before
      {1, "\xF0\x40", {{1, 0xF0}, {2, 0x40}}, 3},               // F0h: single cells here
      {1, "\xEF\x40", {{1, 0x215D}, {2, 0x21DD}}, 3},           // EFh: still a lead byte
      {1, "\x85\x40Z", {{1, 0x2109}, {2, 0x20}, {3, 'Z'}}, 4},  // one-cell character, 2 columns
      {81, "abc", {}, 80},
      {200, "abc", {}, 80},
  };
  for (const Case& c : cases) {
    Pc98 p;
    p.screen.WriteAt(static_cast<std::uint8_t>(c.col), 3, c.text);
    for (auto [col, word] : c.cells) EXPECT_EQ(p.Char(col, 3), word) << c.col << " col " << col;
    EXPECT_EQ(p.Char(1, 4), 0x20);  // nothing spills into the next row
    EXPECT_EQ(p.mem.cursor_col + 1, c.cursor_col) << c.col << " " << c.text.size();
    EXPECT_EQ(p.mem.cursor_row, 2);
  }
}

TEST(WriteAt, LongTextsStopAtColumn80AndFarRowsStayInThePlanes) {
  Pc98 p;
  p.screen.WriteAt(1, 3, std::string(255, 'x'));
  EXPECT_EQ(p.RowText(3), std::string(80, 'x'));
  EXPECT_EQ(p.Char(1, 4), 0x20);
  EXPECT_EQ(p.mem.cursor_col, 79);

  const Pc98Memory before = p.mem;
  p.screen.WriteAt(1, 60, "abc");
  p.screen.WriteAt(1, 255, std::string(100, '\x88'));
  EXPECT_TRUE(Changed(before, p.mem).empty());
}

TEST(ScreenMode, ReadsTheWorkArea) {
  Pc98 p;
  EXPECT_EQ(p.screen.ReadScreenMode(), modeLines25 | modeKanji | modeKeyLineOn);
  p.mem.work[kWaLines25] = 0;
  p.mem.work[kWaKanjiMode] = 0;
  p.mem.work[kWaKeyLine] = 0;
  EXPECT_EQ(p.screen.ReadScreenMode(), modeLines20 | modeGraph | modeKeyLineOff);
}

TEST(ScreenMode, SendsTheSequencesThatDifferInOrder) {
  struct Case {
    std::string_view before;  // sequences sent first to set the state up
    std::uint16_t mode;
    std::string_view sent;
    int lines;
  };
  const Case cases[] = {
      {"", 0, "", 24},
      {"", modeLines25 | modeKeyLineOn | modeKanji, "", 24},
      {"\x1b[>1h", modeLines25 | modeKeyLineOn, "\x1b[>1l", 24},
      {"", modeLines25 | modeKeyLineOff, "\x1b[>1h", 25},
      {"", modeLines20 | modeKeyLineOff | modeGraph, "\x1b[>3h\x1b[>1h\x1b)3", 20},
      {"\x1b[>3h\x1b[>1h\x1b)3", modeLines25 | modeKeyLineOn | modeKanji, "\x1b[>3l\x1b[>1l\x1b)0",
       24},
      {"", modeLines20, "\x1b[>3h", 19},
      {"", 0x3F, "", 24},  // fields of 3 have no meaning: nothing sent
  };
  for (const Case& c : cases) {
    Pc98 p;
    for (char ch : c.before) p.console.Output(static_cast<std::uint8_t>(ch));
    const std::uint16_t state = p.screen.ReadScreenMode();
    p.escapes.text.clear();
    p.screen.SetScreenMode(c.mode);
    EXPECT_EQ(p.escapes.text, c.sent) << c.mode;
    EXPECT_EQ(p.screen.CurrentMode(), state) << c.mode;
    EXPECT_EQ(p.screen.ScreenLines(), c.lines) << c.mode;
    EXPECT_EQ(p.screen.ScreenLimits(), ((c.lines - 1) << 8) | 79) << c.mode;
    EXPECT_EQ(p.out.text, "") << c.mode;
  }
}

struct FormCase {
  bool lines20;
  std::vector<std::uint16_t> forms;  // applied in turn; the last one is checked
  std::uint16_t form;
  std::uint8_t par1, par2, par3;
  int shown;  // work-area 011Bh afterwards, -1 untouched (was 7)
};

TEST(CursorForm, MergesNibblesAndProgramsTheGdc) {
  const FormCase cases[] = {
      {false, {0x6111}, 0x6111, 0x8F, 0x00, 0x7B, 1},
      {false, {0x6111, 2}, 0x6112, 0x0F, 0x00, 0x7B, 0},       // hidden, shape kept
      {false, {0x6111, 2, 1}, 0x6111, 0x8F, 0x00, 0x7B, 1},    // shown again, same shape
      {false, {0x6111, 0x22}, 0x6122, 0x0F, 0x20, 0x7B, 0},    // hidden and steady
      {false, {0x6111, 0x200}, 0x6211, 0x8F, 0x08, 0x7B, 1},   // half
      {false, {0x6111, 0x400}, 0x6411, 0x8F, 0x0C, 0x7B, 1},   // quarter
      {false, {0x6111, 0x800}, 0x6811, 0x8F, 0x0E, 0x7B, 1},   // underline
      {false, {0x6111, 0xF00}, 0x6F11, 0x8F, 0x00, 0x7B, 1},   // no such shape: top line 0
      {false, {0x6111, 0x9000}, 0x9111, 0x8F, 0x80, 0x7C, 1},  // rate bits 12 and 15
      {true, {0x6111}, 0x6111, 0x93, 0x00, 0x9B, 1},
      {true, {0x6111, 0x200}, 0x6211, 0x93, 0x0A, 0x9B, 1},
      {true, {0x6111, 0x400}, 0x6411, 0x93, 0x0F, 0x9B, 1},
      {true, {0x1823}, 0x1823, 0x13, 0xB2, 0x98, -1},  // nibble 0 = 3: 011Bh untouched
  };
  for (const FormCase& c : cases) {
    Pc98 p;
    if (c.lines20) {
      for (char ch : std::string_view("\x1b[>3h")) p.console.Output(static_cast<std::uint8_t>(ch));
    }
    p.mem.work[kWaCursorShown] = 7;
    for (std::uint16_t f : c.forms) p.screen.SetCursorForm(f);
    EXPECT_EQ(p.screen.CursorForm(), c.form);
    const auto& w = p.mem.gdc_writes;
    ASSERT_EQ(w.size(), 4 * c.forms.size());
    const std::size_t n = w.size();
    EXPECT_EQ(w[n - 4].port, 0x62);
    EXPECT_EQ(w[n - 4].value, 0x4B);
    for (std::size_t i = n - 3; i < n; ++i) EXPECT_EQ(w[i].port, 0x60);
    EXPECT_EQ(w[n - 3].value, c.par1) << std::hex << c.form;
    EXPECT_EQ(w[n - 2].value, c.par2) << std::hex << c.form;
    EXPECT_EQ(w[n - 1].value, c.par3) << std::hex << c.form;
    EXPECT_EQ(p.mem.work[kWaCursorShown], c.shown < 0 ? 7 : c.shown) << std::hex << c.form;
  }
}

TEST(ScreenLifecycle, StartRecordsTheModeAndExitPutsItBack) {
  Pc98 p;
  p.out.text.clear();
  for (char ch : std::string_view("\x1b[>1h")) p.console.Output(static_cast<std::uint8_t>(ch));
  p.escapes.text.clear();
  p.screen.Start();
  EXPECT_EQ(p.escapes.text, "");
  EXPECT_EQ(p.screen.ModeAtStart(), modeLines25 | modeKanji | modeKeyLineOff);
  EXPECT_EQ(p.screen.CurrentMode(), p.screen.ModeAtStart());
  EXPECT_EQ(p.screen.ScreenLines(), 25);
  EXPECT_EQ(p.screen.ScreenLimits(), 0x184F);
  EXPECT_EQ(p.screen.CursorForm(), kStandardCursorForm);
  ASSERT_EQ(p.mem.gdc_writes.size(), 4u);

  // The program's own mode and cursor, then the exit step.
  p.screen.SetScreenMode(modeLines20 | modeKeyLineOn | modeGraph);
  p.screen.SetCursorForm(curHide | curSteady | curHalf);
  p.escapes.text.clear();
  p.mem.gdc_writes.clear();
  p.screen.Exit();
  EXPECT_EQ(p.escapes.text, "\x1b[>3l\x1b[>1h\x1b)0");
  EXPECT_EQ(p.screen.ReadScreenMode(), p.screen.ModeAtStart());
  EXPECT_EQ(p.screen.ScreenLines(), 25);
  EXPECT_EQ(p.screen.CursorForm(), kStandardCursorForm);
  ASSERT_EQ(p.mem.gdc_writes.size(), 4u);
  EXPECT_EQ(p.mem.gdc_writes[1].value, 0x8F);
  EXPECT_EQ(p.mem.work[kWaCursorShown], 1);
}

TEST(ScreenConsole, AttributeCursorAndClearing) {
  Pc98 p;
  p.screen.SetAttribute(0xE0);  // white, shown
  EXPECT_EQ(p.mem.work[kWaAttribute], 0xE1);
  p.screen.SetAttribute(0x45);
  EXPECT_EQ(p.mem.work[kWaAttribute], 0x44);
  p.screen.SetCursorPos(12, 7);
  EXPECT_EQ(p.mem.cursor_col, 11);
  EXPECT_EQ(p.mem.cursor_row, 6);

  p.mem.vram_chars.fill('x');
  const Pc98Memory full = p.mem;
  p.screen.ClearLines(5, 4);
  p.screen.ClearRect(10, 2, 9, 4);
  p.screen.ClearRect(2, 5, 4, 4);
  p.screen.ClearLine(0);
  p.screen.ClearLine(26);
  EXPECT_TRUE(Changed(full, p.mem).empty());

  p.screen.ClearLines(2, 3);
  EXPECT_EQ(p.RowText(1), std::string(80, 'x'));
  EXPECT_EQ(p.RowText(2), std::string(80, ' '));
  EXPECT_EQ(p.RowText(3), std::string(80, ' '));
  EXPECT_EQ(p.Attr(40, 3), 0x44);
  EXPECT_EQ(p.RowText(4), std::string(80, 'x'));
  EXPECT_EQ(p.mem.cursor_col, 0);
  EXPECT_EQ(p.mem.cursor_row, 2);

  p.screen.ClearRect(78, 5, 80, 6);
  EXPECT_EQ(p.RowText(5, 77, 4), "x   ");
  EXPECT_EQ(p.RowText(6, 77, 4), "x   ");
  EXPECT_EQ(p.RowText(7, 77, 4), "xxxx");
  EXPECT_EQ(p.Attr(80, 6), 0x44);

  p.screen.ClearLines(250, 255);  // loops end; nothing to clear there
  p.screen.ClearRect(250, 250, 255, 255);
  p.screen.ClearScreen();
  EXPECT_EQ(p.RowText(25), std::string(80, ' '));
}

TEST(ScreenImage, RestoreGivesBackFortyEightRows) {
  Pc98 p;
  for (int i = 0; i < kVramWords; ++i) {
    p.mem.vram_chars[i] = static_cast<std::uint16_t>(i * 7);
    p.mem.vram_attrs[i] = static_cast<std::uint16_t>(i & 0xFF);
  }
  const Pc98Memory before = p.mem;
  ScreenImage image;
  p.screen.SaveScreen(image);
  EXPECT_EQ(image.chars[3839], before.vram_chars[3839]);
  EXPECT_EQ(image.attrs[100], before.vram_attrs[100]);

  p.console.SetAttribute(0x21);
  p.screen.ClearScreen();
  p.screen.WriteAt(1, 30, std::string(80, '\x88'));
  p.screen.ClearRect(1, 40, 80, 48);
  p.mem.vram_chars[4000] = 1;  // beyond the image: not restored
  p.screen.RestoreScreen(image);
  for (int i = 0; i < 3840; ++i) {
    ASSERT_EQ(p.mem.vram_chars[i], before.vram_chars[i]) << i;
    ASSERT_EQ(p.mem.vram_attrs[i], before.vram_attrs[i]) << i;
  }
  EXPECT_EQ(p.mem.vram_chars[4000], 1);
}

}  // namespace
}  // namespace qiv
