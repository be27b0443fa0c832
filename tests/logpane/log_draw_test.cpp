// Drawing the log pane: header, entry lines, cursor and status line, not-found messages.
#include <gtest/gtest.h>

#include <string>

#include "dirpane/dir_list.h"
#include "dirpane/dirpane.h"
#include "dirpane/fixture.h"
#include "logpane/log_list.h"
#include "logpane/logpane.h"

namespace qiv {
namespace {

using testing::PaneFixture;
using testing::Sj;

// The eight values all differ, and none is 224, the attribute the tests expect to be current after
// a draw. A failed attribute check therefore shows which setting was used instead, or that it was
// left current.
constexpr std::uint8_t kHeader = 0x80, kNormal = 0x20, kCursor = 0x24, kNormalTitle = 0x40,
                       kCursorTitle = 0x44, kNoFile = 0x60, kStatusOther = 0x88, kStatus = 0xC4;

// Every setting a drawing call may take its colour from gets its own value here, and the screen is
// cleared last, so a test starts from blank rows. Tests build a fresh fixture where leftover text
// or settings would blur the result.
struct DrawFixture : PaneFixture {
  DrawFixture() {
    UseLogDir();
    SetDirs({"HOSTA"});
    Settings& s = st.cfg.settings;
    s.attr[AttrLogHeader] = kHeader;
    s.attr[AttrLogNormal] = kNormal;
    s.attr[AttrLogCursor] = kCursor;
    s.attr[AttrLogNormalTitle] = kNormalTitle;
    s.attr[AttrLogCursorTitle] = kCursorTitle;
    s.attr[AttrLogNoFile] = kNoFile;
    s.attr[AttrStatusOther] = kStatusOther;
    s.attr[AttrStatus] = kStatus;
    screen.ClearScreen();
  }
};

// A blank 80-byte row with texts put at their columns.
struct RowText {
  std::string row = std::string(80, ' ');
  // Columns count from 1, as on the screen, so column 71 is index 70. Texts are laid over the row
  // in call order, a later one overwriting an earlier one. A text that runs past column 80 makes
  // the string longer, and the resize cuts it back to 80 bytes. Column 0 would make `replace`
  // throw.
  RowText& Put(int col, std::string_view text) {
    row.replace(static_cast<std::size_t>(col - 1), text.size(), text);
    row.resize(80);
    return *this;
  }
};

// A negative size means the entry has no such file, while 0 gives it an empty file. The row is
// fixed at 3, which is why the tests read their result from row 3.
LogEntry Entry(std::string_view title, std::int64_t log_size, std::int64_t title_size) {
  LogEntry e;
  e.row = 3;
  e.title = title;
  if (log_size >= 0) {
    e.log_file.name = "HOSTA_1";
    e.log_file.size = log_size;
    // DOS packed date and time: years since 1980 from bit 25, month from 21, day from 16, hour
    // from 11, minute from 5. 15, 3, 4, 9 and 5 give the "95-03-04 09:05" expected in the status
    // line.
    e.log_file.time = (15u << 25) | (3u << 21) | (4u << 16) | (9u << 11) | (5u << 5);
    e.has_log_file = 1;
  }
  if (title_size >= 0) {
    e.title_file.name = "HOSTA%1";
    e.title_file.size = title_size;
    e.has_title_file = 1;
  }
  return e;
}

// The cases expect a file count of 0 to leave out the "Files" text, a single page to leave out
// "Page", and only the conference list to name the log or title view.
TEST(DrawLogHeader, TextsByModeAndCounts) {
  const std::string conf = Sj("会議室一覧"), lib = Sj("ﾗｲﾌﾞﾗﾘ一覧"), files = Sj("  ﾌｧｲﾙ一覧");
  struct Case {
    const char* dir;
    int mode, title_view, upper, file_count, count, page_count, log_top;
    std::string expected;
  } cases[] = {
      {"HOSTA", lmConference, 0, 0, 3, 30, 2, 1,
       RowText()
           .Put(2, "hosta")
           .Put(12, conf)
           .Put(22, Sj("(本文)"))
           .Put(30, "  3 Files")
           .Put(50, "Page 1/2")
           .row},
      {"HOSTA", lmConference, 1, 1, 120, 30, 1, 6,
       RowText().Put(2, "HOSTA").Put(12, conf).Put(22, Sj("(ﾀｲﾄﾙ)")).Put(30, "120 Files").row},
      {"HOSTA", lmLibrary, 0, 0, 0, 2, 1, 1, RowText().Put(2, "hosta").Put(12, lib).row},
      {"HOSTA", lmNoIndex, 0, 0, 12, 12, 1, 1,
       RowText().Put(2, "hosta").Put(12, files).Put(30, " 12 Files").row},
      // A name longer than 10 bytes runs into the list-kind text, which overwrites it.
      {"LONGNAME.EXT", lmFiles, 0, 0, 0, 0, 2, 1,
       RowText().Put(2, "longname.e").Put(12, files).row},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir + std::to_string(c.mode));
    DrawFixture f;
    f.SetDirs({c.dir});
    f.st.layout.log_top = static_cast<std::uint8_t>(c.log_top);
    f.st.logs.list_mode = static_cast<ListMode>(c.mode);
    f.st.cfg.settings.title_view = static_cast<std::uint8_t>(c.title_view);
    f.st.cfg.settings.upper_case_names = static_cast<std::uint8_t>(c.upper);
    f.st.logs.file_count = static_cast<std::int16_t>(c.file_count);
    f.st.logs.count = static_cast<std::int16_t>(c.count);
    f.st.loop.log_page = 1;
    f.st.loop.log_page_count = static_cast<std::int16_t>(c.page_count);
    // Column 60 lies beyond every expected text, so this word disappears only if the header blanks
    // the rest of its row.
    f.screen.WriteAt(60, static_cast<std::uint8_t>(c.log_top), "stale");
    DrawLogHeader(f.st);
    EXPECT_EQ(f.Row(c.log_top), c.expected);
    EXPECT_EQ(f.AttrAt(2, c.log_top), kHeader);
    EXPECT_EQ(f.CurrentAttr(), 224);
  }
}

TEST(DrawLogLine, MarkerTitleAndSizeColumn) {
  DrawFixture f;
  LogEntry both = Entry("Title", 1234, 99);
  DrawLogLine(f.st, both);
  EXPECT_EQ(f.Row(3), RowText().Put(1, "+Title").Put(71, "     1,234").row);
  // This stays set for the rest of the test, so the entries below that have only a log file also
  // show that its size is used when there is no title log.
  f.st.cfg.settings.title_view = 1;  // the size of the title log
  DrawLogLine(f.st, both);
  EXPECT_EQ(f.Row(3), RowText().Put(1, "+Title").Put(71, "        99").row);

  // At most 69 bytes of the title; a size text of more than 10 bytes stays whole and takes its
  // bytes from the title's end, so that it still ends in column 80.
  std::string title;
  for (int i = 0; i < 10; ++i) title += "0123456789";
  struct Sized {
    std::int64_t size;
    std::string row;
  };
  // Each row adds up to 80 bytes, marker included: 1 + 69 + 10, 1 + 68 + 11 and 1 + 65 + 14.
  const Sized sizes[] = {
      {99'999'999, " " + title.substr(0, 69) + "99,999,999"},
      {120'000'000, " " + title.substr(0, 68) + "120,000,000"},
      {12'345'678'901, " " + title.substr(0, 65) + "12,345,678,901"},
  };
  for (const Sized& c : sizes) {
    LogEntry one = Entry(title, c.size, -1);
    DrawLogLine(f.st, one);
    EXPECT_EQ(f.Row(3), c.row) << c.size;
  }
  LogEntry short_title = Entry("T", 120'000'000, -1);
  DrawLogLine(f.st, short_title);
  EXPECT_EQ(f.Row(3), RowText().Put(1, " T").Put(70, "120,000,000").row);

  // An existing file of 0 bytes still shows its size, as "0" in column 80.
  LogEntry title_only = Entry("T", -1, 0);
  DrawLogLine(f.st, title_only);
  EXPECT_EQ(f.Row(3), RowText().Put(1, " T").Put(80, "0").row);
}

// The title log decides the colour when the title view is on and the entry has one, or when there
// is no log file; otherwise the log file does. The last case has the title view on but no title
// log, and so keeps the log colours.
TEST(DrawLogEntry, AttributeByPrimaryFile) {
  struct Case {
    std::int64_t log_size, title_size;
    int title_view;
    std::uint8_t normal, cursor;
  } cases[] = {
      {10, -1, 0, kNormal, kCursor},           {10, 20, 0, kNormal, kCursor},
      {10, 20, 1, kNormalTitle, kCursorTitle}, {-1, 20, 0, kNormalTitle, kCursorTitle},
      {10, -1, 1, kNormal, kCursor},
  };
  for (const Case& c : cases) {
    DrawFixture f;
    f.st.cfg.settings.title_view = static_cast<std::uint8_t>(c.title_view);
    LogEntry e = Entry("x", c.log_size, c.title_size);
    DrawLogNormal(f.st, e);
    EXPECT_EQ(f.AttrAt(1, 3), c.normal);
    EXPECT_EQ(f.AttrAt(80, 3), c.normal);
    EXPECT_EQ(f.CurrentAttr(), 224);
    DrawLogCursor(f.st, e);
    EXPECT_EQ(f.AttrAt(1, 3), c.cursor);
    EXPECT_EQ(f.CurrentAttr(), 224);
  }
}

TEST(DrawLogCursor, StatusLineShowsBothFiles) {
  const std::string log_line = "hosta_1" + std::string(10, ' ') + "1,234 95-03-04 09:05";
  const std::string title_line = "hosta%1" + std::string(13, ' ') + "99" + std::string(15, ' ');
  for (int title_view : {0, 1}) {
    DrawFixture f;
    f.st.cfg.settings.status_line = 1;
    f.st.cfg.settings.title_view = static_cast<std::uint8_t>(title_view);
    // The left half covers columns 2 to 38 and the right half starts at 43, so this text sits
    // mostly in the gap between them and shows that the gap is blanked too.
    f.screen.WriteAt(39, 25, "stale");
    DrawLogCursor(f.st, Entry("x", 1234, 99));
    EXPECT_EQ(f.Row(25), RowText().Put(2, log_line).Put(43, title_line).row);
    // `kStatus` marks the half of the file the current view is about, `kStatusOther` the other
    // half.
    EXPECT_EQ(f.AttrAt(2, 25), title_view ? kStatusOther : kStatus);
    EXPECT_EQ(f.AttrAt(43, 25), title_view ? kStatus : kStatusOther);
    EXPECT_EQ(f.CurrentAttr(), 224);
  }
  // A title log alone fills only the right half.
  DrawFixture f;
  f.st.cfg.settings.status_line = 1;
  DrawLogCursor(f.st, Entry("x", -1, 99));
  EXPECT_EQ(f.Row(25), RowText().Put(43, title_line).row);
  EXPECT_EQ(f.AttrAt(43, 25), kStatus);
  // Without the status line the bottom row is left alone.
  DrawFixture g;
  g.screen.WriteAt(1, 25, "kept");
  DrawLogCursor(g.st, Entry("x", 1, 1));
  EXPECT_EQ(g.At(1, 25, 5), "kept ");
}

TEST(DrawLogTitleOnly, FullTitleNoSize) {
  DrawFixture f;
  // With neither file there is no size column, so the title may fill columns 2 to 80: 79 of these
  // 80 bytes fit.
  LogEntry e = Entry(std::string(80, 'T'), -1, -1);
  DrawLogTitleOnly(f.st, e);
  EXPECT_EQ(f.Row(3), " " + std::string(79, 'T'));
  EXPECT_EQ(f.AttrAt(80, 3), kNoFile);
  // Drawn over the full row above, the short title must also blank what the long one left behind.
  e.title = "short";
  DrawLogTitleOnly(f.st, e);
  EXPECT_EQ(f.Row(3), RowText().Put(2, "short").row);
  EXPECT_EQ(f.AttrAt(80, 3), kNoFile);
  EXPECT_EQ(f.CurrentAttr(), 224);
}

// `lmNoIndex` has no message, yet the bottom line must still lose its old text and take the status
// colour across its full width.
TEST(DrawNotFound, MessageByMode) {
  struct Case {
    int mode;
    std::string text;
  } cases[] = {
      {lmConference, Sj("会議室ﾌｧｲﾙ見つからない")},
      {lmLibrary, Sj("ﾗｲﾌﾞﾗﾘﾌｧｲﾙ見つからない")},
      {lmNoIndex, ""},
      {lmFiles, Sj("ﾌｧｲﾙ見つからない")},
  };
  for (const Case& c : cases) {
    DrawFixture f;
    f.screen.WriteAt(1, 25, "stale");
    f.st.logs.list_mode = static_cast<ListMode>(c.mode);
    DrawNotFound(f.st);
    EXPECT_EQ(f.Row(25), RowText().Put(2, c.text).row) << c.mode;
    EXPECT_EQ(f.AttrAt(80, 25), kStatus);  // the whole bottom line
    EXPECT_EQ(f.CurrentAttr(), 224);
  }
}

}  // namespace
}  // namespace qiv
