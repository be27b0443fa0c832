// The directory pane and its free-space text.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dirpane/dirpane.h"
#include "dirpane/fixture.h"

namespace qiv {
namespace {

using testing::PaneFixture;
using testing::Sj;

// The five values differ, so an attribute read back from a cell tells which role drew it.
constexpr std::uint8_t kNormal = 0x40, kCursor = 0x44, kSelected = 0x84, kFrame = 0xA0,
                       kFrameText = 0xC0;

struct DirPaneFixture : PaneFixture {
  // Fills the list directly instead of searching the disk, so that entry n is named D plus n,
  // padded to two digits.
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
  // A cell is 9 wide: a blank, the name and padding. This holds for two-digit numbers, since 1
  // would give "d1" where the pane shows "d01".
  std::string r;
  for (int i = first; i <= last; ++i) r += " d" + std::to_string(i) + "     ";
  return r;
}

TEST(ComputeDirPaneRows, FitsClampsAndKeeps) {
  struct Case {
    // A configured height of 0 means fit: eight cells a row, rounded up, so 9 directories take 2
    // rows and 100 take 13. A height of 30 is cut to 21, while 2 is kept although 20 entries need
    // 3. In the split layout the log starts below the pane and its two frame lines: 13 rows give
    // 13 + 3 = 16.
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
  // The computed height is stored in the setting that also carries the configured one, so the
  // second call finds 3 there instead of 0 and leaves it.
  f.st.dirs.count = 100;  // once computed, the height stays
  ComputeDirPaneRows(f.st);
  EXPECT_EQ(f.st.cfg.settings.dir_rows, 3);
}

TEST(DrawDirPane, FrameTextsAndGrid) {
  DirPaneFixture f(20);
  DrawDirPane(f.st);

  // The parts fill the 80 cells: 1 + 2 + 8 + 56 + 10 + 2 + 1. A longer title or page text must
  // shorten the long line by as much.
  EXPECT_EQ(f.Row(1), "\x98" + Line(2) + " a:\\log " + Line(56) + " Page 1/1 " + Line(2) + "\x99");
  EXPECT_EQ(f.Row(5), "\x9A" + Line(51) + " 20 Dirs  1,234,567 Free " + Line(2) + "\x9B");
  std::string row2 = "\x96 ";
  for (int i = 1; i <= 8; ++i) row2 += " d0" + std::to_string(i) + "     ";
  EXPECT_EQ(f.Row(2), row2 + "     \x96");
  EXPECT_EQ(f.At(1, 4, 38), "\x96 " + Cells(17, 20));
  EXPECT_EQ(f.Row(6), std::string(80, ' '));

  // Entry 20: fourth cell of the third row.
  const DirEntry& e = f.st.dirs.at(20);
  // Three cells of 9 lie before this one, and the first starts at column 3: 3 + 27 = 30. The first
  // row of cells is screen row 2, so the third is 4.
  EXPECT_EQ(e.column, 30);
  EXPECT_EQ(e.row, 4);
  EXPECT_EQ(e.page, 1);

  EXPECT_EQ(f.AttrAt(2, 1), kFrame);
  EXPECT_EQ(f.AttrAt(4, 1), kFrameText);
  EXPECT_EQ(f.AttrAt(3, 2), kNormal);
  EXPECT_EQ(f.AttrAt(1, 3), kFrame);
  // Drawing ends with 224 in force, not with the attribute of the last text drawn.
  EXPECT_EQ(f.CurrentAttr(), 224);
  EXPECT_EQ(f.st.loop.dir_page_count, 1);
}

TEST(DrawDirPane, PagesOfAConfiguredHeight) {
  DirPaneFixture f(20);
  f.st.cfg.settings.dir_rows = 2;
  // Two rows of eight hold 16 entries, so a cursor on 17 brings up page 2, where entry 17 takes
  // the first cell again.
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
    // The title drops the final "\" of the log directory, while the "." entry of a root appears as
    // the root path itself. Both follow the case setting.
    EXPECT_EQ(f.At(4, 1, 4), upper ? " A: " : " a: ");
    EXPECT_EQ(f.At(3, 2, 9), upper ? " A:\\     " : " a:\\     ");
  }
}

TEST(DrawDirPane, FreeSpaceReadAtEveryRedraw) {
  DirPaneFixture f(3);
  // Zero is a valid answer and is printed as 0; a negative one means failure.
  f.dos.SetFreeSpace('A', 0);
  DrawDirPane(f.st);
  EXPECT_EQ(f.At(62, 3, 16), " 3 Dirs  0 Free ");
  // This value exceeds 32 bits, so it must stay 64-bit all the way to the text. The longer text
  // grows to the left, from column 62 to 50, and still ends at column 77.
  f.dos.SetFreeSpace('A', 5'000'000'000);
  DrawDirPane(f.st);
  EXPECT_EQ(f.At(50, 3, 28), " 3 Dirs  5,000,000,000 Free ");
}

TEST(DrawDirCell, AttributesByRole) {
  DirPaneFixture f(20);
  DrawDirPane(f.st);
  // Entry 2 covers columns 12 to 20, and column 21 belongs to entry 3, which must keep its colour.
  // DrawDirPane runs first because it lays out the positions.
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

// Answers FreeSpace from a table; every other service is unused here.
class FreeSpaceDos : public Dos {
 public:
  // Free bytes by drive number; a number missing here is answered with -1.
  std::map<int, std::int64_t> free;
  // The drive numbers asked for, in order, which exposes the number DiskFreeText worked out.
  std::vector<int> asked;

  std::int64_t FreeSpace(std::uint8_t drive) override {
    asked.push_back(drive);
    auto it = free.find(drive);
    return it == free.end() ? -1 : it->second;
  }
  std::uint8_t CurrentDrive() override { return 1; }
  std::optional<Str67> CurrentDir(std::uint8_t) override { return std::nullopt; }
  bool ChangeDir(std::string_view) override { return false; }
  Str255 FullPath(std::string_view p) override { return Str255(p); }
  std::unique_ptr<DirSearch> FindFirst(std::string_view, std::uint8_t, FindEntry&) override {
    return nullptr;
  }
  StatusOr<std::unique_ptr<TextFile>> OpenText(std::string_view) override {
    return DosFailure(kErrFileNotFound);
  }
  Status WriteStdout(std::string_view) override { return Status(); }
  Str255 ProgramPath() override { return Str255(); }
  const std::vector<std::string>& Environment() override { return env_; }

 private:
  // Environment returns a reference, so the empty list has to live as long as the object.
  std::vector<std::string> env_;
};

TEST(DiskFreeText, DriveFromTheFirstByte) {
  // The drive number is the first byte less 40h, kept to eight bits: "A" (41h) gives 1, "c" (63h)
  // gives 23h and a blank (20h) gives E0h. An empty path has no first byte and yields ERR before
  // any service is called.
  FreeSpaceDos dos;
  dos.free = {{0, 42}, {1, 1234567}, {3, 0}};
  EXPECT_EQ(DiskFreeText("", dos), "ERR");
  EXPECT_TRUE(dos.asked.empty());
  EXPECT_EQ(DiskFreeText("A:\\LOG", dos), "1,234,567");
  EXPECT_EQ(DiskFreeText("C:\\", dos), "0");
  EXPECT_EQ(DiskFreeText("B:\\", dos), "ERR");
  EXPECT_EQ(DiskFreeText("@", dos), "42");      // 40h names the current drive
  EXPECT_EQ(DiskFreeText("c:\\", dos), "ERR");  // not upper-cased: drive 23h
  EXPECT_EQ(DiskFreeText("\x20", dos), "ERR");  // below 40h wraps round: drive E0h
  EXPECT_EQ(dos.asked, (std::vector<int>{1, 3, 2, 0, 0x23, 0xE0}));
}

}  // namespace
}  // namespace qiv
