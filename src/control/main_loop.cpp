#include "control/main_loop.h"

#include "commands/commands.h"
#include "control/movement.h"
#include "dirpane/dirpane.h"
#include "logpane/logpane.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

bool IsFastMove(ActionCode a) {
  return a >= actFastUp && a <= actFastRight;
}
bool IsRelayout(ActionCode a) {
  return a == actDirRowsLess || a == actDirRowsMore || a == actDirRowsAuto || a == actToggleCase;
}
bool IsCommand(ActionCode a) {
  return a == actOpen || a == actOpenAlt || a == actShell ||
         (a >= actUserFirst && a <= actUserLast);
}
bool IsUserCommand(ActionCode a) {
  return a >= actUserFirst && a <= actUserLast;
}

// The association or the command menu yields the action that replaces the key's own.
void ResolveOpenAndMenu(State& st) {
  ActionCode& a = st.loop.current_action;
  if (a == actOpen || a == actOpenAlt) {
    a = LookupAssociation(st);
  } else if (a == actCommandMenu) {
    a = RunCommandMenu(st);
  }
}

// Split mode: directory pane above, log pane below, both on screen.
void DispatchSplit(State& st) {
  switch (st.loop.current_action) {
    case actUp:
    case actFastUp:
      DirCursorUp(st);
      break;
    case actDown:
    case actFastDown:
      DirCursorDown(st);
      break;
    case actLeft:
    case actFastLeft:
      DirCursorPrev(st);
      break;
    case actRight:
    case actFastRight:
      DirCursorNext(st);
      break;
    case actNextPage:
      DirNextPage(st);
      break;
    case actPrevPage:
      DirPrevPage(st);
      break;
    case actDirRowsLess:
      DirRowsLess(st);
      break;
    case actDirRowsMore:
      DirRowsMore(st);
      break;
    case actDirRowsAuto:
      DirRowsAuto(st);
      break;
    case actLogUp:
      LogCursorUp(st);
      break;
    case actLogDown:
      LogCursorDown(st);
      break;
    case actToggleTitles:
      ToggleTitleView(st);
      break;
    case actLogNextPage:
      LogNextPage(st);
      break;
    case actLogPrevPage:
      LogPrevPage(st);
      break;
    case actToggleCase:
      ToggleNameCase(st);
      break;
    case actToggleListMode:
      ToggleListMode(st);
      break;
    case actShell:
      RunShell(st);
      break;
    case actRedraw:
      st.loop.need_full_redraw = true;
      break;
    case actQuit:
    case actQuitStay:
      st.loop.quit_requested = true;
      break;
    default:
      if (IsUserCommand(st.loop.current_action)) {
        RunUserCommand(st);
      } else {
        st.loop.current_action = actNone;
      }
      break;
  }
}

// Directory mode: the directory pane alone.
void DispatchDirectory(State& st) {
  switch (st.loop.current_action) {
    case actUp:
    case actFastUp:
    case actLogUp:
      DirCursorUp(st);
      break;
    case actDown:
    case actFastDown:
    case actLogDown:
      DirCursorDown(st);
      break;
    case actLeft:
    case actFastLeft:
      DirCursorPrev(st);
      break;
    case actRight:
    case actFastRight:
      DirCursorNext(st);
      break;
    case actNextPage:
    case actLogNextPage:
      DirNextPage(st);
      break;
    case actPrevPage:
    case actLogPrevPage:
      DirPrevPage(st);
      break;
    case actDirRowsLess:
      DirRowsLess(st);
      break;
    case actDirRowsMore:
      DirRowsMore(st);
      break;
    case actDirRowsAuto:
      DirRowsAuto(st);
      break;
    case actToggleCase:
      ToggleNameCase(st);
      break;
    case actOpen:
      OpenLogPane(st, 0);
      break;
    case actOpenAlt:
      OpenLogPane(st, 1);
      break;
    case actShell:
      RunShell(st);
      break;
    case actRedraw:
      st.loop.need_full_redraw = true;
      break;
    case actQuit:
    case actQuitStay:
      st.loop.quit_requested = true;
      break;
    default:
      if (IsUserCommand(st.loop.current_action)) {
        RunUserCommand(st);
      } else {
        st.loop.current_action = actNone;
      }
      break;
  }
}

// Log mode: the log pane covers the screen.
void DispatchLog(State& st) {
  switch (st.loop.current_action) {
    case actUp:
    case actFastUp:
    case actLogUp:
      LogCursorUp(st);
      break;
    case actDown:
    case actFastDown:
    case actLogDown:
      LogCursorDown(st);
      break;
    case actLeft:
    case actFastLeft:
    case actPrevPage:
    case actLogPrevPage:
      LogPrevPage(st);
      break;
    case actRight:
    case actFastRight:
    case actNextPage:
    case actLogNextPage:
      LogNextPage(st);
      break;
    case actToggleTitles:
      ToggleTitleView(st);
      break;
    case actToggleCase:
      ToggleNameCase(st);
      break;
    case actToggleListMode:
      ToggleListMode(st);
      break;
    case actShell:
      RunShell(st);
      break;
    case actRedraw:
      st.loop.need_log_rebuild = true;
      break;
    case actQuit:
    case actQuitStay:
      CloseLogPane(st);
      break;
    default:
      if (IsUserCommand(st.loop.current_action)) {
        RunUserCommand(st);
      } else {
        st.loop.current_action = actNone;
      }
      break;
  }
}

}  // namespace

void InitMainLoopState(State& st) {
  bool split = st.cfg.settings.split_layout != 0;
  LoopState& l = st.loop;
  l.dir_cursor = 1;
  l.dir_page = 1;
  l.log_cursor = 1;
  l.log_page = 1;
  l.dir_focus = true;
  l.log_pane_shown = split;
  l.quit_requested = false;
  l.log_update_deferred = !split;
  l.keep_log_list = !split;
  l.keep_log_cursor = false;
  st.logs.requested_list_mode = 0;
}

void MainLoop(State& st) {
  LoopState& l = st.loop;
  while (!l.quit_requested) {
    DrawDirPane(st);
    l.need_full_redraw = false;
    while (!l.quit_requested && !l.need_full_redraw) {
      if (l.log_pane_shown && !l.log_update_deferred) PaginateLogList(st);
      l.need_log_rebuild = false;
      while (!l.quit_requested && !l.need_full_redraw && !l.need_log_rebuild) {
        if (l.log_pane_shown && !l.log_update_deferred) DrawLogPane(st);
        l.need_log_redraw = false;
        while (!l.quit_requested && !l.need_full_redraw && !l.need_log_rebuild &&
               !l.need_log_redraw) {
          HandleOneKey(st);
        }
      }
    }
  }
}

void HandleOneKey(State& st) {
  LoopState& l = st.loop;
  l.prev_dir_cursor = l.dir_cursor;
  l.prev_log_cursor = l.log_cursor;
  if (l.dir_focus) DrawDirCursor(st, l.dir_cursor);
  if (l.log_pane_shown && !l.log_update_deferred && st.logs.file_count > 0) {
    DrawLogCursor(st, st.logs.at(l.log_cursor));
  }
  l.current_action = KeyToAction(st);

  if (st.cfg.settings.split_layout) {
    if (IsFastMove(l.current_action)) {
      if (!l.log_update_deferred) st.screen.ClearLines(st.layout.log_top, st.layout.screen_bottom);
    } else if (l.log_update_deferred) {
      // This key only brings the log pane back; its own action is dropped.
      l.current_action = actRedraw;
    }
    ResolveOpenAndMenu(st);
    DispatchSplit(st);
  } else if (l.dir_focus) {
    if (l.current_action == actCommandMenu) l.current_action = RunCommandMenu(st);
    DispatchDirectory(st);
  } else {
    ResolveOpenAndMenu(st);
    DispatchLog(st);
  }

  ActionCode a = l.current_action;
  l.log_update_deferred = IsFastMove(a);
  l.keep_log_list = IsRelayout(a);
  l.keep_log_cursor = IsRelayout(a) || IsCommand(a);

  if (l.dir_cursor != l.prev_dir_cursor) {
    int page = st.dirs.at(l.dir_cursor).page;
    if (page != l.dir_page) {
      l.dir_page = static_cast<std::int16_t>(page);
      l.need_full_redraw = true;
    } else if (l.dir_focus) {
      DrawDirNormal(st, l.prev_dir_cursor);
      l.need_log_rebuild = true;
    }
  }
  if (l.log_cursor != l.prev_log_cursor) {
    int page = st.logs.at(l.log_cursor).page;
    if (page != l.log_page) {
      l.log_page = static_cast<std::int16_t>(page);
      l.need_log_redraw = true;
    } else if (l.log_pane_shown) {
      DrawLogNormal(st, st.logs.at(l.prev_log_cursor));
    }
  }
}

ActionCode KeyToAction(State& st) {
  std::uint8_t k = st.keyboard.ReadKeyCode();
  std::uint8_t s = st.keyboard.ReadShiftState() & 0x11;
  const KeyMap& km = st.cfg.keys;
  if (k <= 0x51) {
    if (s == 0x00) return km.normal[k];
    if (s == 0x01 || s == 0x11) return km.shift[k];
    return km.ctrl[k];
  }
  if (k >= 0x62 && k <= 0x6B) return km.fn[k - 0x62];
  if (k >= 0x82 && k <= 0x8B) return km.fn[k - 0x82 + 10];
  return actNone;
}

void PaginateLogList(State& st) {
  LoopState& l = st.loop;
  LogList& logs = st.logs;
  if (!l.keep_log_list) BuildLogList(st);
  int k = st.layout.log_bottom - st.layout.log_top;
  if (k < 1) k = 1;
  for (int i = 1; i <= logs.count; ++i) {
    logs.at(i).page = static_cast<std::uint8_t>((i - 1) / k + 1);
    logs.at(i).row = static_cast<std::uint8_t>(st.layout.log_top + 1 + (i - 1) % k);
  }
  l.log_page_count = static_cast<std::int16_t>(logs.count > 0 ? (logs.count - 1) / k + 1 : 1);
  if (logs.file_count > 0 && logs.count > 0) {
    if (!l.keep_log_cursor) l.log_cursor = 1;
    if (l.log_cursor > logs.count) l.log_cursor = logs.count;
    if (l.log_cursor < 1) l.log_cursor = 1;
    for (int n = 0; n < logs.count && !logs.at(l.log_cursor).HasFile(); ++n) {
      l.log_cursor = static_cast<std::int16_t>(l.log_cursor % logs.count + 1);
    }
    l.log_page = logs.at(l.log_cursor).page;
  } else {
    l.log_page = 1;
  }
}

void DrawLogPane(State& st) {
  const LogList& logs = st.logs;
  st.screen.ClearLines(st.layout.log_top, st.layout.screen_bottom);
  DrawLogHeader(st);
  if (logs.count > 0) {
    for (int i = 1; i <= logs.count; ++i) {
      const LogEntry& e = logs.at(i);
      if (e.page != st.loop.log_page) continue;
      if (e.HasFile()) {
        DrawLogNormal(st, e);
      } else {
        DrawLogTitleOnly(st, e);
      }
    }
    if (logs.file_count == 0) DrawNotFound(st);
  } else {
    DrawNotFound(st);
  }
}

void ToggleTitleView(State& st) {
  if (st.logs.list_mode != lmConference || st.logs.count <= 0) return;
  st.cfg.settings.title_view = st.cfg.settings.title_view ? 0 : 1;
  st.loop.need_log_redraw = true;
}

void ToggleListMode(State& st) {
  std::uint8_t& m = st.logs.requested_list_mode;
  if (m == 0) {
    m = 1;
  } else if (m == 1) {
    m = 0;
  }
  st.loop.need_log_rebuild = true;
}

void ToggleNameCase(State& st) {
  std::uint8_t& upper = st.cfg.settings.upper_case_names;
  upper = upper ? 0 : 1;
  for (int i = 1; i <= st.logs.count; ++i) {
    Str80& t = st.logs.at(i).title;
    t = upper ? UpperCaseText(t) : LowerCaseText(t);
  }
  st.loop.need_full_redraw = true;
}

void OpenLogPane(State& st, std::uint8_t mode) {
  st.logs.requested_list_mode = mode;
  st.loop.current_action = actNone;
  st.loop.dir_focus = false;
  st.loop.log_pane_shown = true;
  st.loop.need_log_rebuild = true;
}

void CloseLogPane(State& st) {
  st.loop.dir_focus = true;
  st.loop.log_pane_shown = false;
  st.loop.need_full_redraw = true;
}

}  // namespace qiv
