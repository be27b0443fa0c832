/*
 * Works out new cursor positions, counted from 1, for the directory grid and the log list. Column
 * and page moves in the directory are arithmetic on a Grid that GridOf builds afresh from State,
 * with entries numbered row by row. Log moves go entry by entry through LogStepBack and
 * LogStepForward, passing over those without a file. The current page numbers in State are left
 * alone, because the main loop compares them with the cursor's new page afterwards.
 */
#include "control/movement.h"

namespace qiv {

namespace {

// The grid's measures: N entries, C columns, R rows, S = C x R a page, P pages.
struct Grid {
  int n, c, r, s, p;
};

Grid GridOf(const State& st) {
  Grid g;
  g.n = st.dirs.count;
  g.c = st.layout.dir_columns;
  g.r = st.cfg.settings.dir_rows;
  g.s = g.c * g.r;
  g.p = st.loop.dir_page_count;
  return g;
}

int PageOf(const State& st, int i) {
  return st.dirs.at(i).page;
}

bool LogHasFile(const State& st, int i) {
  return st.logs.at(i).HasFile();
}

int LogPageOf(const State& st, int i) {
  return st.logs.at(i).page;
}

}  // namespace

// The cursor walks down a column and on at the top of the next one; up walks the other way. At
// the ends of a page it passes to the neighbouring page, at the ends of the list it wraps.
Redraw DirCursorUp(State& st) {
  Grid g = GridOf(st);
  int c = st.loop.dir_cursor;
  // Below the page's top row, one row up is g.c entries back.
  if ((c - 1) % g.s >= g.c) {
    c -= g.c;
  } else if (PageOf(st, c) < g.p) {
    if (c == 1) {
      c = g.n;
    } else if (c % g.c == 1) {
      c -= 1;
    } else {
      // Bottom of the column to the left on the same page: with 3 columns and 4 rows, 2 goes to 2
      // + 9 - 1 = 10.
      c = c + g.c * (g.r - 1) - 1;
    }
  } else if (c % g.c == 1) {
    if (PageOf(st, c) > 1) {
      c -= 1;
    } else {
      // On a single page the first column wraps to the end of the last full row: 8 entries in 3
      // columns give 8 - 2 = 6. With fewer entries than columns this is 0, and the last entry is
      // taken.
      c = g.n - (g.n % g.c);
      if (c == 0) c = g.n;
    }
  } else {
    int m = g.n % g.c;
    int k = c % g.c;
    c = (k - 1 <= m) ? g.n - m + k - 1 : g.n - m - g.c + k - 1;
  }
  st.loop.dir_cursor = static_cast<std::int16_t>(c);
  return Redraw::kNone;
}

Redraw DirCursorDown(State& st) {
  Grid g = GridOf(st);
  int c = st.loop.dir_cursor;
  if (PageOf(st, c) < g.p) {
    if ((c - 1) % g.s + g.c < g.s) {
      c += g.c;
    } else if (c % g.c == 0) {
      c += 1;
    } else {
      c = c - g.c * (g.r - 1) + 1;
    }
  } else {
    // The number of entries on the pages before the last one.
    int b = (g.p - 1) * g.s;
    if (c + g.c <= g.n) {
      c += g.c;
    } else if (b + c % g.c == g.n) {
      c = 1;
    } else {
      c = b + c % g.c + 1;
    }
  }
  st.loop.dir_cursor = static_cast<std::int16_t>(c);
  return Redraw::kNone;
}

Redraw DirCursorPrev(State& st) {
  int c = st.loop.dir_cursor - 1;
  st.loop.dir_cursor = static_cast<std::int16_t>(c < 1 ? st.dirs.count : c);
  return Redraw::kNone;
}

Redraw DirCursorNext(State& st) {
  // The remainder turns the last entry into 0 and so into 1; the count is the divisor and must not
  // be 0.
  st.loop.dir_cursor = static_cast<std::int16_t>(st.loop.dir_cursor % st.dirs.count + 1);
  return Redraw::kNone;
}

Redraw DirNextPage(State& st) {
  Grid g = GridOf(st);
  if (g.p <= 1) return Redraw::kNone;
  int page = PageOf(st, st.loop.dir_cursor);
  // Lands on the first entry of the next page: from page 2 with 12 entries a page, 2 * 12 + 1 =
  // 25.
  st.loop.dir_cursor = static_cast<std::int16_t>(page == g.p ? 1 : page * g.s + 1);
  return Redraw::kNone;
}

Redraw DirPrevPage(State& st) {
  Grid g = GridOf(st);
  if (g.p <= 1) return Redraw::kNone;
  int page = PageOf(st, st.loop.dir_cursor);
  st.loop.dir_cursor =
      static_cast<std::int16_t>(page == 1 ? (g.p - 1) * g.s + 1 : (page - 2) * g.s + 1);
  return Redraw::kNone;
}

Redraw DirRowsLess(State& st) {
  std::uint8_t& rows = st.cfg.settings.dir_rows;
  if (rows <= 1) return Redraw::kNone;
  --rows;
  return Redraw::kAll;
}

Redraw DirRowsMore(State& st) {
  std::uint8_t& rows = st.cfg.settings.dir_rows;
  // The sum is an int, so a count of 255 is compared as 256 and does not wrap to 0.
  if (rows + 1 > st.layout.dir_rows_max) return Redraw::kNone;
  ++rows;
  return Redraw::kAll;
}

Redraw DirRowsAuto(State& st) {
  // Zero cannot serve as a row count: GridOf would make a page size of 0, by which DirCursorUp
  // divides. A real count has to be in place before the next move.
  st.cfg.settings.dir_rows = 0;
  return Redraw::kAll;
}

void LogStepBack(State& st) {
  int c = st.loop.log_cursor - 1;
  st.loop.log_cursor = static_cast<std::int16_t>(c < 1 ? st.logs.count : c);
}

void LogStepForward(State& st) {
  st.loop.log_cursor = static_cast<std::int16_t>(st.loop.log_cursor % st.logs.count + 1);
}

// The log cursor rests only on entries that have a file.
Redraw LogCursorUp(State& st) {
  if (st.logs.file_count <= 0) return Redraw::kNone;
  LogStepBack(st);
  // With the step above, this makes at most one full turn of the list, so it ends whatever the
  // entries hold.
  for (int n = 1; n < st.logs.count && !LogHasFile(st, st.loop.log_cursor); ++n) LogStepBack(st);
  return Redraw::kNone;
}

Redraw LogCursorDown(State& st) {
  if (st.logs.file_count <= 0) return Redraw::kNone;
  LogStepForward(st);
  for (int n = 1; n < st.logs.count && !LogHasFile(st, st.loop.log_cursor); ++n) {
    LogStepForward(st);
  }
  return Redraw::kNone;
}

Redraw LogNextPage(State& st) {
  if (st.logs.file_count <= 0 || st.loop.log_page_count <= 1) return Redraw::kNone;
  int s = st.loop.log_cursor;
  // The test comes after the move because the cursor starts equal to s. log_page still holds the
  // old page throughout, so pages without a file are passed over.
  do {
    LogCursorDown(st);
  } while (st.loop.log_cursor != s && LogPageOf(st, st.loop.log_cursor) == st.loop.log_page);
  return Redraw::kNone;
}

Redraw LogPrevPage(State& st) {
  if (st.logs.file_count <= 0 || st.loop.log_page_count <= 1) return Redraw::kNone;
  int s = st.loop.log_cursor;
  // Walking backwards meets the new page from its end, so the cursor lands on that page's last
  // entry with a file, not its first as in DirPrevPage.
  do {
    LogCursorUp(st);
  } while (st.loop.log_cursor != s && LogPageOf(st, st.loop.log_cursor) == st.loop.log_page);
  return Redraw::kNone;
}

}  // namespace qiv
