// The directory pane, the frame and the file-line texts.
#include <gtest/gtest.h>

#include <string>

#include "dirpane/dirpane.h"
#include "dirpane/fixture.h"

namespace qiv {
namespace {

using testing::PaneFixture;
using testing::Sj;

constexpr std::uint8_t kNormal = 0x40, kCursor = 0x44, kSelected = 0x84, kFrame = 0xA0,
                       kFrameText = 0xC0;

struct DirPaneFixture : PaneFixture {
  explicit DirPaneFixture(int dirs = 20, std::string_view log_dir = "A:\\LOG\\") {
    UseLogDir(log_dir);
    st.dirs.count = 0;
    for (int i = 1; i <= dirs; ++i) {
      DirEntry& e = st.dirs.at(++st.dirs.count);
      e.name = std::string_view((i < 10 ? "D0" : "D") + std::to_string(i));
    }
    Settings& s = st.cfg.settings;
    s.attr[AttrDirNormal] = kNormal;
    s.attr[AttrDirCursor] = kCursor;
    s.attr[AttrDirSelected] = kSelected;
    s.attr[AttrFrame] = kFrame;
    s.attr[AttrFrameText] = kFrameText;
  }
};

std::string Line(int n) {
  return std::string(static_cast<std::size_t>(n), '\x95');
}

// The cells of entries D<first>..D<last> as drawn side by side.
std::string Cells(int first, int last) {
  std::string r;
  for (int i = first; i <= last; ++i) r += " d" + std::to_string(i) + "     ";
  return r;
}

TEST(ComputeDirPaneRows, FitsClampsAndKeeps) {
  struct Case {
    int dirs, configured, split, expected_rows, expected_log_top;
  } cases[] = {
      {20, 0, 0, 3, 1},    {8, 0, 1, 1, 4},    {9, 0, 1, 2, 5},
      {100, 0, 1, 13, 16}, {20, 30, 0, 21, 1}, {20, 2, 1, 2, 5},
  };
  for (const Case& c : cases) {
    DirPaneFixture f(c.dirs);
    f.st.cfg.settings.dir_rows = static_cast<std::uint8_t>(c.configured);
    f.st.cfg.settings.split_layout = static_cast<std::uint8_t>(c.split);
    ComputeDirPaneRows(f.st);
    EXPECT_EQ(f.st.cfg.settings.dir_rows, c.expected_rows) << c.dirs << " " << c.configured;
    EXPECT_EQ(f.st.layout.log_top, c.expected_log_top) << c.dirs << " " << c.configured;
  }
  DirPaneFixture f(20);
  ComputeDirPaneRows(f.st);
  f.st.dirs.count = 100;  // once computed, the height stays
  ComputeDirPaneRows(f.st);
  EXPECT_EQ(f.st.cfg.settings.dir_rows, 3);
}

TEST(DrawDirPane, FrameTextsAndGrid) {
  DirPaneFixture f(20);
  DrawDirPane(f.st);

  EXPECT_EQ(f.Row(1), "\x98" + Line(2) + " a:\\log " + Line(56) + " Page 1/1 " + Line(2) + "\x99");
  EXPECT_EQ(f.Row(5), "\x9A" + Line(51) + " 20 Dirs  1,234,567 Free " + Line(2) + "\x9B");
  std::string row2 = "\x96 ";
  for (int i = 1; i <= 8; ++i) row2 += " d0" + std::to_string(i) + "     ";
  EXPECT_EQ(f.Row(2), row2 + "     \x96");
  EXPECT_EQ(f.At(1, 4, 38), "\x96 " + Cells(17, 20));
  EXPECT_EQ(f.Row(6), std::string(80, ' '));

  // Entry 20: fourth cell of the third row.
  const DirEntry& e = f.st.dirs.at(20);
  EXPECT_EQ(e.column, 30);
  EXPECT_EQ(e.row, 4);
  EXPECT_EQ(e.page, 1);

  EXPECT_EQ(f.AttrAt(2, 1), kFrame);
  EXPECT_EQ(f.AttrAt(4, 1), kFrameText);
  EXPECT_EQ(f.AttrAt(3, 2), kNormal);
  EXPECT_EQ(f.AttrAt(1, 3), kFrame);
  EXPECT_EQ(f.CurrentAttr(), 224);
  EXPECT_EQ(f.st.loop.dir_page_count, 1);
}

TEST(DrawDirPane, PagesOfAConfiguredHeight) {
  DirPaneFixture f(20);
  f.st.cfg.settings.dir_rows = 2;
  f.st.loop.dir_cursor = 17;
  DrawDirPane(f.st);
  EXPECT_EQ(f.st.loop.dir_page, 2);
  EXPECT_EQ(f.st.loop.dir_page_count, 2);
  const DirEntry& e = f.st.dirs.at(17);
  EXPECT_EQ(e.column, 3);
  EXPECT_EQ(e.row, 2);
  EXPECT_EQ(e.page, 2);
  EXPECT_EQ(f.st.dirs.at(16).page, 1);
  EXPECT_EQ(f.At(68, 1, 10), " Page 2/2 ");
  // Only the entries of page 2 are drawn.
  EXPECT_EQ(f.At(2, 2, 37), " " + Cells(17, 20));
  EXPECT_EQ(f.At(2, 3, 10), std::string(10, ' '));
  EXPECT_EQ(f.Row(4), "\x9A" + Line(51) + " 20 Dirs  1,234,567 Free " + Line(2) + "\x9B");
}

TEST(DrawDirPane, WithoutFocusOnlyTheFrame) {
  DirPaneFixture f(20);
  f.st.loop.dir_focus = false;
  DrawDirPane(f.st);
  EXPECT_EQ(f.At(1, 2, 80), "\x96" + std::string(78, ' ') + "\x96");
  EXPECT_EQ(f.st.dirs.at(20).row, 4);  // laid out all the same
}

TEST(DrawDirPane, RootLogDirAndCase) {
  for (bool upper : {false, true}) {
    DirPaneFixture f(0, "A:\\");
    f.st.dirs.count = 1;
    f.st.dirs.at(1).name = ".";
    f.st.cfg.settings.upper_case_names = upper;
    DrawDirPane(f.st);
    EXPECT_EQ(f.At(4, 1, 4), upper ? " A: " : " a: ");
    EXPECT_EQ(f.At(3, 2, 9), upper ? " A:\\     " : " a:\\     ");
  }
}

TEST(DrawDirPane, FreeSpaceReadAtEveryRedraw) {
  DirPaneFixture f(3);
  f.dos.SetFreeSpace('A', 0);
  DrawDirPane(f.st);
  EXPECT_EQ(f.At(62, 3, 16), " 3 Dirs  0 Free ");
  f.dos.SetFreeSpace('A', 5'000'000'000);
  DrawDirPane(f.st);
  EXPECT_EQ(f.At(50, 3, 28), " 3 Dirs  5,000,000,000 Free ");
}

TEST(DrawDirCell, AttributesByRole) {
  DirPaneFixture f(20);
  DrawDirPane(f.st);
  DrawDirCursor(f.st, 2);
  EXPECT_EQ(f.AttrAt(12, 2), kCursor);
  EXPECT_EQ(f.AttrAt(20, 2), kCursor);
  EXPECT_EQ(f.AttrAt(21, 2), kNormal);
  EXPECT_EQ(f.CurrentAttr(), 224);
  DrawDirSelected(f.st, 2);
  EXPECT_EQ(f.AttrAt(12, 2), kSelected);
  DrawDirNormal(f.st, 2);
  EXPECT_EQ(f.AttrAt(12, 2), kNormal);
  EXPECT_EQ(f.At(12, 2, 9), " d02     ");
}

TEST(DrawFrame, RoundCornersAndNarrowBox) {
  PaneFixture f;
  f.st.cfg.settings.round_corners = 1;
  f.screen.ClearScreen();
  DrawFrame(f.screen, f.st.cfg.settings, 10, 3, 11, 6, "", "", "", "");
  EXPECT_EQ(f.At(9, 3, 4), " \x9C\x9D ");
  EXPECT_EQ(f.At(9, 4, 4), " \x96\x96 ");
  EXPECT_EQ(f.At(9, 5, 4), " \x96\x96 ");
  EXPECT_EQ(f.At(9, 6, 4), " \x9E\x9F ");
  EXPECT_EQ(f.CurrentAttr(), 224);
}

TEST(DrawFrame, TextsAtTheirEdgesAndNeverLeftOfTheScreen) {
  PaneFixture f;
  f.screen.ClearScreen();
  DrawFrame(f.screen, f.st.cfg.settings, 1, 1, 30, 4, "tl", "tr", "bl", "br");
  EXPECT_EQ(f.At(1, 1, 30), "\x98" + Line(2) + "tl" + Line(20) + "tr" + Line(2) + "\x99");
  EXPECT_EQ(f.At(1, 4, 30), "\x9A" + Line(2) + "bl" + Line(20) + "br" + Line(2) + "\x9B");
  // A right text wider than the box starts in column 1.
  DrawFrame(f.screen, f.st.cfg.settings, 1, 10, 10, 12, "", "ABCDEFGHIJKL", "", "");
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
  DirEntry e;
  e.name = "NOTE.TXT";
  e.size = 1234;
  e.time = DosTime(1995, 3, 4, 9, 5) | 17;  // the seconds are not shown
  EXPECT_EQ(FileLineText(e, "A:\\LOG\\", false).str(), "note    .txt     1,234 95-03-04 09:05");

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
    EXPECT_EQ(FileLineText(e, "A:\\LOG\\", true).str(), y.line) << y.year;
    EXPECT_EQ(FileLineText(e, "A:\\LOG\\", true).size(), 37u) << y.year;
  }

  e.time = 0;
  std::string no_date = FileLineText(e, "A:\\LOG\\", false).str();
  EXPECT_EQ(no_date, "note    .txt     1,234" + std::string(15, ' '));

  // A size of more than 10 bytes of text pushes the date right; 64-bit sizes stay positive.
  e.size = 12'345'678'901;
  e.time = DosTime(1995, 3, 4, 9, 5);
  EXPECT_EQ(FileLineText(e, "A:\\LOG\\", false).str(), "note    .txt12,345,678,901 95-03-04 09:05");
}

}  // namespace
}  // namespace qiv
