// The PC-98 console stand-in: start state, escape sequences, clearing, GDC ports.
#include <gtest/gtest.h>

#include <string>

#include "screen_fixture.h"

namespace qiv {
namespace {

using testing::Pc98;

void Send(Console& console, std::string_view bytes) {
  for (char c : bytes) console.Output(static_cast<std::uint8_t>(c));
}

TEST(Console, StartsWith25LinesKanjiKeyLineAndBlankScreen) {
  Pc98Memory mem;
  mem.vram_chars[7] = 0x2101;
  mem.vram_attrs[4095] = 0x05;
  mem.work[kWaAttribute] = 0x41;
  Console console(mem);
  EXPECT_EQ(mem.work[kWaLines25], 1);
  EXPECT_NE(mem.work[kWaKanjiMode], 0);
  EXPECT_NE(mem.work[kWaKeyLine], 0);
  EXPECT_EQ(mem.work[kWaLastLine], 23);
  EXPECT_EQ(mem.work[kWaAttribute], 0xE1);
  for (int i = 0; i < kVramWords; ++i) {
    ASSERT_EQ(mem.vram_chars[i], 0x0020) << i;
    ASSERT_EQ(mem.vram_attrs[i], 0x00E1) << i;
  }
}

TEST(Console, EscapeSequencesSetTheWorkArea) {
  struct Case {
    std::string_view seq;
    int lines25, key_line, kanji, last_line;
  };
  // Applied in turn from the start state (25 lines, key line shown, kanji).
  const Case cases[] = {
      {"\x1b[>1h", 1, 0, 1, 24}, {"\x1b[>3h", 0, 0, 1, 19}, {"\x1b[>1l", 0, 1, 1, 18},
      {"\x1b)3", 0, 1, 0, 18},   {"\x1b[>3l", 1, 1, 0, 23}, {"\x1b)0", 1, 1, 1, 23},
  };
  Pc98 p;
  for (const Case& c : cases) {
    Send(p.console, c.seq);
    EXPECT_EQ(p.mem.work[kWaLines25] != 0, c.lines25 != 0) << c.seq.substr(1);
    EXPECT_EQ(p.mem.work[kWaKeyLine] != 0, c.key_line != 0) << c.seq.substr(1);
    EXPECT_EQ(p.mem.work[kWaKanjiMode] != 0, c.kanji != 0) << c.seq.substr(1);
    EXPECT_EQ(p.mem.work[kWaLastLine], c.last_line) << c.seq.substr(1);
  }
  EXPECT_EQ(p.out.text, "");
  EXPECT_EQ(p.escapes.text, "\x1b[>1h\x1b[>3h\x1b[>1l\x1b)3\x1b[>3l\x1b)0");
}

TEST(Console, OtherBytesAndUnknownSequencesGoToTheSink) {
  struct Case {
    std::string_view input, sink;
    int key_line;
  };
  const Case cases[] = {
      {"ab\x88\x9F\r\n", "ab\x88\x9F\r\n", 1},
      {"\x1b[2J", "\x1b[2J", 1},      // not one of the console's own: passed on
      {"\x1b[>5h", "\x1b[>5h", 1},    // broken on its last byte
      {"\x1b[\x1b[>1h", "\x1b[", 0},  // a new ESC starts the next sequence
      {"\x1b\x1b)3x", "\x1bx", 1},    // ESC ESC: the first one passes on
      {"\x1b[>1", "", 1},             // still incomplete: held back
  };
  for (const Case& c : cases) {
    Pc98 p;
    Send(p.console, c.input);
    EXPECT_EQ(p.out.text, c.sink);
    EXPECT_EQ(p.mem.work[kWaKeyLine] != 0, c.key_line != 0);
  }
  // Without a sink plain output is dropped, and the sequences still work.
  Pc98Memory mem;
  Console quiet(mem);
  Send(quiet, "x\x1b[>3h");
  EXPECT_EQ(mem.work[kWaLines25], 0);
}

TEST(Console, ClearingUsesTheCurrentAttribute) {
  Pc98 p;
  p.mem.vram_chars.fill('x');
  p.console.SetAttribute(0x45);
  EXPECT_EQ(p.mem.work[kWaAttribute], 0x45);
  p.console.SetCursor(10, 3);
  p.console.ClearCursorLine();
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(p.Char(col, 4), 0x20);
    EXPECT_EQ(p.Attr(col, 4), 0x45);
  }
  EXPECT_EQ(p.Char(80, 3), 'x');
  EXPECT_EQ(p.Char(1, 5), 'x');
  EXPECT_EQ(p.mem.cursor_col, 10);

  p.console.SetAttribute(0x81);
  p.console.ClearScreen();
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(p.Char(1, row), 0x20);
    EXPECT_EQ(p.Attr(80, row), 0x81);
  }
  EXPECT_EQ(p.mem.cursor_col, 0);
  EXPECT_EQ(p.mem.cursor_row, 0);
}

TEST(Console, CursorStaysOnTheScreen) {
  Pc98 p;
  p.console.SetCursor(80, 3);  // one past the right edge
  EXPECT_EQ(p.mem.cursor_col, 79);
  p.console.SetCursor(255, 255);
  EXPECT_EQ(p.mem.cursor_col, 79);
  EXPECT_EQ(p.mem.cursor_row, 24);
  p.console.ClearCursorLine();  // stays inside the planes
  EXPECT_EQ(p.Char(1, 26), 0x20);
}

TEST(Console, GdcIsReadyAndRecordsWrites) {
  Pc98 p;
  EXPECT_NE(p.console.InPort(0x60) & 0x04, 0);
  p.console.OutPort(0x62, 0x4B);
  p.console.OutPort(0x60, 0x8F);
  ASSERT_EQ(p.mem.gdc_writes.size(), 2u);
  EXPECT_EQ(p.mem.gdc_writes[0].port, 0x62);
  EXPECT_EQ(p.mem.gdc_writes[1].value, 0x8F);
}

}  // namespace
}  // namespace qiv
