/*
 * Checks the cursor moves of both panes and the changes of the directory pane's row count, without
 * drawing anything. MakeGrid and MakeLog write counts, page numbers and layout straight into the
 * State; a test then places the cursor, calls a move and reads the cursor back. Entries and pages
 * count from 1. A move relies on this prepared state, so the grid or list must be made before the
 * cursor is set.
 */
#include "control/movement.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace qiv {
namespace {

// A grid of `n` entries, `rows` rows of 8 columns, pages laid out as the pane would.
void MakeGrid(State& st, int n, int rows) {
  st.dirs.count = static_cast<std::int16_t>(n);
  st.layout.dir_columns = 8;
  st.cfg.settings.dir_rows = static_cast<std::uint8_t>(rows);
  // Entries that fit on one page. With 2 rows this is 16, so entry 16 gets page 15 / 16 + 1 = 1
  // and entry 17 gets page 16 / 16 + 1 = 2.
  int s = 8 * rows;
  for (int i = 1; i <= n; ++i) st.dirs.at(i).page = static_cast<std::uint8_t>((i - 1) / s + 1);
  st.loop.dir_page_count = static_cast<std::int16_t>((n - 1) / s + 1);
}

// One move from entry `from` that must end on entry `to` in a grid of `n` entries and `rows` rows.
// The name serves just the failure message.
struct MoveCase {
  const char* name;
  Redraw (*op)(State&);
  int n, rows, from, to;
};

class DirMoves : public ::testing::TestWithParam<MoveCase> {};

// The Redraw that the move returns is ignored here; what counts is the cursor.
TEST_P(DirMoves, LandsWhereTheGridSays) {
  const MoveCase& c = GetParam();
  testing::Fixture f;
  MakeGrid(f.st, c.n, c.rows);
  f.st.loop.dir_cursor = static_cast<std::int16_t>(c.from);
  c.op(f.st);
  EXPECT_EQ(f.st.loop.dir_cursor, c.to) << c.name << " from " << c.from;
}

// Up and down run along columns and go on in the neighbouring one. With 2 rows, entry 9 lies below
// entry 1, so down from 9 goes to 2, the top of the next column, and up from 2 goes back to 9.
// Page 2 has a single row, so there down steps from 17 to 18. With 12 entries the second row ends
// at 12, so column 8 holds just entry 8, and up from 1 wraps to it.
INSTANTIATE_TEST_SUITE_P(
    Grid, DirMoves,
    ::testing::Values(
        // 20 entries, 2 rows: page 1 holds 1..16, page 2 holds 17..20 in one row.
        MoveCase{"up", DirCursorUp, 20, 2, 9, 1}, MoveCase{"up", DirCursorUp, 20, 2, 1, 20},
        MoveCase{"up", DirCursorUp, 20, 2, 2, 9}, MoveCase{"up", DirCursorUp, 20, 2, 17, 16},
        MoveCase{"up", DirCursorUp, 20, 2, 18, 17}, MoveCase{"up", DirCursorUp, 20, 2, 20, 19},
        MoveCase{"down", DirCursorDown, 20, 2, 1, 9}, MoveCase{"down", DirCursorDown, 20, 2, 9, 2},
        MoveCase{"down", DirCursorDown, 20, 2, 8, 16},
        MoveCase{"down", DirCursorDown, 20, 2, 16, 17},
        MoveCase{"down", DirCursorDown, 20, 2, 17, 18},
        MoveCase{"down", DirCursorDown, 20, 2, 20, 1},
        MoveCase{"next page", DirNextPage, 20, 2, 5, 17},
        MoveCase{"next page", DirNextPage, 20, 2, 18, 1},
        MoveCase{"prev page", DirPrevPage, 20, 2, 5, 17},
        MoveCase{"prev page", DirPrevPage, 20, 2, 19, 1},
        // One page.
        MoveCase{"up", DirCursorUp, 5, 1, 1, 5}, MoveCase{"up", DirCursorUp, 8, 1, 1, 8},
        MoveCase{"up", DirCursorUp, 12, 2, 1, 8}, MoveCase{"down", DirCursorDown, 12, 2, 12, 5},
        MoveCase{"down", DirCursorDown, 12, 2, 8, 1},
        MoveCase{"next page, single page", DirNextPage, 12, 2, 3, 3},
        MoveCase{"prev", DirCursorPrev, 12, 2, 1, 12},
        MoveCase{"next", DirCursorNext, 12, 2, 12, 1}));

// Every move from every entry stays inside the list, on any grid shape.
TEST(DirMovesProperty, NeverLeaveTheList) {
  // The grids run from 1 to 99 entries and from 1 to 13 rows, so they include a single entry,
  // part-filled last rows and several pages. The ASSERTs end the test at the first cursor outside
  // 1..n.
  Redraw (*ops[])(State&) = {DirCursorUp,   DirCursorDown, DirCursorPrev,
                             DirCursorNext, DirNextPage,   DirPrevPage};
  testing::Fixture f;
  for (int n = 1; n <= 100; n += 7) {
    for (int rows = 1; rows <= 13; rows += 3) {
      MakeGrid(f.st, n, rows);
      for (int from = 1; from <= n; ++from) {
        for (auto op : ops) {
          f.st.loop.dir_cursor = static_cast<std::int16_t>(from);
          op(f.st);
          ASSERT_GE(f.st.loop.dir_cursor, 1) << n << " " << rows << " " << from;
          ASSERT_LE(f.st.loop.dir_cursor, n) << n << " " << rows << " " << from;
        }
      }
    }
  }
}

// The row count stays between 1 and layout.dir_rows_max. A step at a limit changes nothing and
// returns kNone, so no redraw is asked for; a real change returns kAll. DirRowsAuto stores 0, a
// value that DirRowsLess does not reach because it stops at 1.
TEST(DirRows, StopAtTheirLimitsAndAskForRedraw) {
  testing::Fixture f;
  f.st.layout.dir_rows_max = 3;
  f.st.cfg.settings.dir_rows = 1;
  EXPECT_EQ(DirRowsLess(f.st), Redraw::kNone);
  EXPECT_EQ(f.st.cfg.settings.dir_rows, 1);
  f.st.cfg.settings.dir_rows = 3;
  EXPECT_EQ(DirRowsMore(f.st), Redraw::kNone);
  EXPECT_EQ(f.st.cfg.settings.dir_rows, 3);
  EXPECT_EQ(DirRowsLess(f.st), Redraw::kAll);
  EXPECT_EQ(f.st.cfg.settings.dir_rows, 2);
  EXPECT_EQ(DirRowsAuto(f.st), Redraw::kAll);
  EXPECT_EQ(f.st.cfg.settings.dir_rows, 0);
}

// A log list given by which entries have a file, paged by `per_page`.
void MakeLog(State& st, const std::string& files, int per_page) {
  // One character of `files` stands for one entry, and 'x' gives it a log file. The entries count
  // from 1 but the string from 0, hence files[i - 1]. file_count must agree with the flags, so it
  // is summed in the same loop.
  st.logs.count = static_cast<std::int16_t>(files.size());
  st.logs.file_count = 0;
  for (int i = 1; i <= st.logs.count; ++i) {
    LogEntry& e = st.logs.at(i);
    e.has_log_file = files[i - 1] == 'x';
    e.has_title_file = 0;
    st.logs.file_count = static_cast<std::int16_t>(st.logs.file_count + e.has_log_file);
    e.page = static_cast<std::uint8_t>((i - 1) / per_page + 1);
  }
  st.loop.log_page_count = static_cast<std::int16_t>((st.logs.count - 1) / per_page + 1);
}

// In "..xxx" the files are at 3, 4 and 5. Down from 5 wraps to the start and passes over 1 and 2
// to reach 3; up from 3 passes over them the other way and reaches 5.
TEST(LogMoves, SkipEntriesWithoutFilesAndWrap) {
  testing::Fixture f;
  MakeLog(f.st, "..xxx", 10);
  f.st.loop.log_cursor = 5;
  LogCursorDown(f.st);
  EXPECT_EQ(f.st.loop.log_cursor, 3);
  LogCursorUp(f.st);
  EXPECT_EQ(f.st.loop.log_cursor, 5);

  // With a single file entry, every move must come back to it instead of stopping on an entry
  // without a file.
  MakeLog(f.st, "..x..", 10);
  f.st.loop.log_cursor = 3;
  for (auto op : {LogCursorUp, LogCursorDown, LogNextPage, LogPrevPage}) {
    op(f.st);
    EXPECT_EQ(f.st.loop.log_cursor, 3);
  }

  MakeLog(f.st, ".....", 10);  // nothing has a file: nothing moves
  f.st.loop.log_cursor = 1;
  LogCursorDown(f.st);
  EXPECT_EQ(f.st.loop.log_cursor, 1);
}

TEST(LogMoves, PagesLandOnTheNearestFileOfTheNeighbouringPage) {
  testing::Fixture f;
  MakeLog(f.st,
          "xxxxx"
          "xxxxx"
          "xxxxx",
          5);
  // Cursor and page are set to agree: at five entries a page, 7 lies on page 2 and 12 on page 3.
  f.st.loop.log_cursor = 7;
  f.st.loop.log_page = 2;
  LogPrevPage(f.st);
  EXPECT_EQ(f.st.loop.log_cursor, 5);  // last entry of page 1
  f.st.loop.log_cursor = 7;
  LogNextPage(f.st);
  EXPECT_EQ(f.st.loop.log_cursor, 11);  // first entry of page 3
  f.st.loop.log_cursor = 12;
  f.st.loop.log_page = 3;
  LogNextPage(f.st);
  EXPECT_EQ(f.st.loop.log_cursor, 1);  // from the last page to the first
}

}  // namespace
}  // namespace qiv
