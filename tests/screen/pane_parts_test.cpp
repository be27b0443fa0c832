// The frame and the texts that every pane draws with.
#include "screen/pane_parts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/encoding.h"
#include "screen_fixture.h"

namespace qiv {
namespace {

// A screen as the panes find it, and the settings the frame reads.
struct Parts : testing::Pc98 {
  Parts() {
    screen.Start();
    screen.SetScreenMode(modeLines25 | modeKeyLineOff);
  }
  // Bytes of single-byte cells from column `col`, `n` long; a cell never written is a blank.
  std::string At(int col, int row, int n) const {
    std::string s;
    for (int c = col; c < col + n; ++c) {
      auto b = static_cast<char>(Char(c, row) & 0xFF);
      s.push_back(b == 0 ? ' ' : b);
    }
    return s;
  }
  std::uint8_t CurrentAttr() const {
    return static_cast<std::uint8_t>(mem.work[kWaAttribute] ^ 0x01);
  }
  Settings settings;
};

// The fields of a file slot that the file line shows.
struct File {
  std::string name;
  std::int64_t size = 0;
  std::uint32_t time = 0;
};

std::string Sj(std::string_view utf8) {
  return Utf8ToSjis(utf8);
}

std::string Line(int n) {
  return std::string(static_cast<std::size_t>(n), '\x95');
}

TEST(DrawFrame, RoundCornersAndNarrowBox) {
  Parts f;
  f.settings.round_corners = 1;
  f.screen.ClearScreen();
  DrawFrame(f.screen, f.settings, 10, 3, 11, 6, "", "", "", "");
  EXPECT_EQ(f.At(9, 3, 4), " \x9C\x9D ");
  EXPECT_EQ(f.At(9, 4, 4), " \x96\x96 ");
  EXPECT_EQ(f.At(9, 5, 4), " \x96\x96 ");
  EXPECT_EQ(f.At(9, 6, 4), " \x9E\x9F ");
  EXPECT_EQ(f.CurrentAttr(), 224);
}

TEST(DrawFrame, TextsAtTheirEdgesAndNeverLeftOfTheScreen) {
  Parts f;
  f.screen.ClearScreen();
  DrawFrame(f.screen, f.settings, 1, 1, 30, 4, "tl", "tr", "bl", "br");
  EXPECT_EQ(f.At(1, 1, 30), "\x98" + Line(2) + "tl" + Line(20) + "tr" + Line(2) + "\x99");
  EXPECT_EQ(f.At(1, 4, 30), "\x9A" + Line(2) + "bl" + Line(20) + "br" + Line(2) + "\x9B");
  // A right text wider than the box starts in column 1.
  DrawFrame(f.screen, f.settings, 1, 10, 10, 12, "", "ABCDEFGHIJKL", "", "");
  EXPECT_EQ(f.At(1, 10, 13), "ABCDEFGHIJKL ");
}

TEST(PaneTexts, NamesAndNumbers) {
  const std::string marker = Sj("ｵｰﾊﾞ ﾌﾛｰ");
  EXPECT_EQ(DirNameText("LOG.OLD", "A:\\LOG\\", false).str(), "log     ");
  EXPECT_EQ(DirNameText("HOSTA", "A:\\LOG\\", true).str(), "HOSTA   ");
  EXPECT_EQ(DirNameText(".", "A:\\LOG\\", false).str(), ".       ");
  EXPECT_EQ(DirNameText(".", "B:\\", false).str(), "b:\\     ");
  EXPECT_EQ(DirNameText(marker, "A:\\LOG\\", false).str(), marker);
  EXPECT_EQ(FileNameText("LOG.OLD", "A:\\LOG\\", false).str(), "log     .old");
  EXPECT_EQ(FileNameText("NOTE", "A:\\LOG\\", true).str(), "NOTE        ");
  EXPECT_EQ(FileNameText(".", "A:\\", true).str(), "A:\\         ");

  struct {
    std::int16_t n;
    const char* three;
    const char* two;
  } numbers[] = {{0, "  0", "00"},  {9, "  9", "09"},    {10, " 10", "10"},
                 {99, " 99", "99"}, {100, "100", "100"}, {-5, "  -5", "0-5"}};
  for (const auto& c : numbers) {
    EXPECT_EQ(NumberText3(c.n).str(), c.three) << c.n;
    EXPECT_EQ(TwoDigitText(c.n).str(), c.two) << c.n;
  }
}

std::uint32_t DosTime(int y, int mo, int d, int h, int mi) {
  return static_cast<std::uint32_t>((y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5);
}

TEST(FileLineText, NameSizeDateAndTime) {
  File e;
  e.name = "NOTE.TXT";
  e.size = 1234;
  e.time = DosTime(1995, 3, 4, 9, 5) | 17;  // the seconds are not shown
  EXPECT_EQ(FileLineText(e.name, e.size, e.time, "A:\\LOG\\", false).str(),
            "note    .txt     1,234 95-03-04 09:05");

  // From 2000 on the year keeps two digits and the line its 37 bytes.
  const struct {
    int year;
    const char* line;
  } years[] = {
      {2001, "NOTE    .TXT     1,234 01-12-31 23:59"},
      {2000, "NOTE    .TXT     1,234 00-12-31 23:59"},
      {2026, "NOTE    .TXT     1,234 26-12-31 23:59"},
      {2107, "NOTE    .TXT     1,234 07-12-31 23:59"},
  };
  for (const auto& y : years) {
    e.time = DosTime(y.year, 12, 31, 23, 59);
    const Str255 line = FileLineText(e.name, e.size, e.time, "A:\\LOG\\", true);
    EXPECT_EQ(line.str(), y.line) << y.year;
    EXPECT_EQ(line.size(), 37u) << y.year;
  }

  e.time = 0;
  std::string no_date = FileLineText(e.name, e.size, e.time, "A:\\LOG\\", false).str();
  EXPECT_EQ(no_date, "note    .txt     1,234" + std::string(15, ' '));

  // A size of more than 10 bytes of text pushes the date right; 64-bit sizes stay positive.
  e.size = 12'345'678'901;
  e.time = DosTime(1995, 3, 4, 9, 5);
  EXPECT_EQ(FileLineText(e.name, e.size, e.time, "A:\\LOG\\", false).str(),
            "note    .txt12,345,678,901 95-03-04 09:05");
}

}  // namespace
}  // namespace qiv
