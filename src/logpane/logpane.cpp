// Drawing the log pane: the header line, the entry lines, the cursor line with its status line,
// and the message of a list without files.
#include "logpane/logpane.h"

#include <algorithm>
#include <string_view>

#include "dirpane/dir_list.h"
#include "screen/pane_parts.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

// "会議室一覧"
constexpr std::string_view kConferenceList = "\x89\xEF\x8B\x63\x8E\xBA\x88\xEA\x97\x97";
// "(ﾀｲﾄﾙ)"
constexpr std::string_view kTitleViewMark = "(\xC0\xB2\xC4\xD9)";
// "(本文)"
constexpr std::string_view kMessageViewMark = "(\x96\x7B\x95\xB6)";
// "ﾗｲﾌﾞﾗﾘ一覧"
constexpr std::string_view kLibraryList = "\xD7\xB2\xCC\xDE\xD7\xD8\x88\xEA\x97\x97";
// "  ﾌｧｲﾙ一覧"
constexpr std::string_view kFileList = "  \xCC\xA7\xB2\xD9\x88\xEA\x97\x97";
// "会議室ﾌｧｲﾙ見つからない"
constexpr std::string_view kNoConferenceFiles =
    "\x89\xEF\x8B\x63\x8E\xBA\xCC\xA7\xB2\xD9\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2";
// "ﾗｲﾌﾞﾗﾘﾌｧｲﾙ見つからない"
constexpr std::string_view kNoLibraryFiles =
    "\xD7\xB2\xCC\xDE\xD7\xD8\xCC\xA7\xB2\xD9\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2";
// "ﾌｧｲﾙ見つからない"
constexpr std::string_view kNoFiles =
    "\xCC\xA7\xB2\xD9\x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2";

// Handed to PrimaryFile and PrimaryIsTitle alike, so that an entry's size and its colours follow
// the same choice of file.
bool TitleView(const State& st) {
  return st.cfg.settings.title_view != 0;
}

}  // namespace

// Reads each entry's page and row as they stand, so the list must be laid out in pages before this
// is called.
void DrawLogPane(State& st) {
  const LogList& logs = st.logs;
  // The entry functions write only their own rows, so rows left from a fuller page would stay
  // without this.
  st.screen.ClearLines(st.layout.log_top, st.layout.screen_bottom);
  DrawLogHeader(st);
  if (logs.count > 0) {
    // Entries are numbered from 1, so the last one is at logs.count.
    for (int i = 1; i <= logs.count; ++i) {
      const LogEntry& e = logs.at(i);
      if (e.page != st.loop.log_page) continue;
      if (e.HasFile()) {
        DrawLogNormal(st, e);
      } else {
        DrawLogTitleOnly(st, e);
      }
    }
    // Entries without files are still listed by title; the message then goes on the bottom line
    // below them.
    if (logs.file_count == 0) DrawNotFound(st);
  } else {
    DrawNotFound(st);
  }
}

void DrawLogHeader(State& st) {
  Screen& screen = st.screen;
  const Settings& set = st.cfg.settings;
  const LogList& logs = st.logs;
  const std::uint8_t row = st.layout.log_top;

  // The fields are written at fixed columns without padding: "Page 9/12" over "Page 10/12" would
  // leave its last digit behind.
  screen.ClearLine(row);
  screen.SetAttribute(set.Attr(AttrLogHeader));
  std::string_view name = CursorDir(st).name.view();
  // Both branches make a temporary string, which lives until WriteAt returns, so the view stays
  // valid for the call.
  screen.WriteAt(2, row, set.upper_case_names ? Str255(name).view() : LowerCaseText(name).view());

  switch (logs.list_mode) {
    case lmConference:
      screen.WriteAt(12, row, kConferenceList);
      // The list name is 10 bytes from column 12, so the mark at column 22 follows it directly.
      screen.WriteAt(22, row, set.title_view ? kTitleViewMark : kMessageViewMark);
      break;
    case lmLibrary:
      screen.WriteAt(12, row, kLibraryList);
      break;
    default:
      screen.WriteAt(12, row, kFileList);
      break;
  }
  if (logs.file_count > 0) {
    screen.WriteAt(30, row, Cat({NumberText3(logs.file_count).view(), " Files"}).view());
  }
  if (logs.count > 0 && st.loop.log_page_count > 1) {
    screen.WriteAt(50, row,
                   Cat({"Page ", IntToText(st.loop.log_page).view(), "/",
                        IntToText(st.loop.log_page_count).view()})
                       .view());
  }
  screen.SetAttribute(kWhiteAttribute);
}

// Sets no attribute: the caller chooses the colour first, which lets the normal and the cursor
// line share this layout.
void DrawLogLine(State& st, const LogEntry& e) {
  Str255 size = CommaNumber(PrimaryFile(e, TitleView(st)).size);
  // The size column is 10 bytes wide; a longer size (100,000,000 bytes and more) stays whole and
  // takes its bytes from the title's end, so that the line stays 80 bytes.
  const std::size_t width = std::max<std::size_t>(10, size.size());
  // The size "12,345" gives width 10: one mark byte and up to 69 title bytes, padded to 70, then
  // 10 for the size. "100,000,000" gives width 11: up to 68 title bytes, padded to 69, then 11.
  // Both make 80.
  Str255 line;
  line += e.has_log_file && e.has_title_file ? '+' : ' ';
  line += e.title.view().substr(0, 79 - width);
  line = PadRight(line.view(), static_cast<int>(80 - width));
  line += PadLeft(size.view(), 10).view();
  st.screen.WriteAt(1, e.row, line.view());
}

void DrawLogNormal(State& st, const LogEntry& e) {
  const Settings& set = st.cfg.settings;
  st.screen.SetAttribute(
      set.Attr(PrimaryIsTitle(e, TitleView(st)) ? AttrLogNormalTitle : AttrLogNormal));
  DrawLogLine(st, e);
  st.screen.SetAttribute(kWhiteAttribute);
}

// Redraws the entry's row in the cursor colours; to take the cursor off again, the row has to be
// drawn anew with DrawLogNormal.
void DrawLogCursor(State& st, const LogEntry& e) {
  Screen& screen = st.screen;
  const Settings& set = st.cfg.settings;
  const std::uint8_t bottom = st.layout.screen_bottom;
  const bool primary_is_title = PrimaryIsTitle(e, TitleView(st));

  // Either file may be missing, and its half of the line would otherwise keep the text of the
  // entry shown before.
  if (set.status_line) screen.ClearLine(bottom);
  screen.SetAttribute(set.Attr(primary_is_title ? AttrLogCursorTitle : AttrLogCursor));
  DrawLogLine(st, e);
  if (set.status_line) {
    if (e.has_log_file) {
      // The log file stays on the left and the title file on the right in both views; only the
      // colours swap, AttrStatus marking the primary file.
      screen.SetAttribute(set.Attr(primary_is_title ? AttrStatusOther : AttrStatus));
      screen.WriteAt(2, bottom, EntryFileLine(st, e.log_file).view());
    }
    if (e.has_title_file) {
      screen.SetAttribute(set.Attr(primary_is_title ? AttrStatus : AttrStatusOther));
      screen.WriteAt(43, bottom, EntryFileLine(st, e.title_file).view());
    }
  }
  screen.SetAttribute(kWhiteAttribute);
}

void DrawLogTitleOnly(State& st, const LogEntry& e) {
  st.screen.SetAttribute(st.cfg.settings.Attr(AttrLogNoFile));
  // The leading space stands where DrawLogLine puts its mark, so titles line up; padding to 80
  // overwrites the whole row.
  st.screen.WriteAt(1, e.row, PadRight(Cat({" ", e.title.view()}).view(), 80).view());
  st.screen.SetAttribute(kWhiteAttribute);
}

// Does not look at the status_line setting: the message takes the bottom line even when the status
// line is turned off.
void DrawNotFound(State& st) {
  Screen& screen = st.screen;
  const std::uint8_t bottom = st.layout.screen_bottom;
  screen.SetAttribute(st.cfg.settings.Attr(AttrStatus));
  screen.ClearLine(bottom);
  switch (st.logs.list_mode) {
    case lmConference:
      screen.WriteAt(2, bottom, kNoConferenceFiles);
      break;
    case lmLibrary:
      screen.WriteAt(2, bottom, kNoLibraryFiles);
      break;
    case lmFiles:
      screen.WriteAt(2, bottom, kNoFiles);
      break;
    default:
      break;  // a list without an index always has files
  }
  screen.SetAttribute(kWhiteAttribute);
}

}  // namespace qiv
