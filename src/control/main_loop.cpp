#include "control/main_loop.h"

#include <array>

#include "commands/commands.h"
#include "control/movement.h"
#include "dirpane/dirpane.h"
#include "logpane/log_list.h"
#include "logpane/logpane.h"

namespace qiv {

namespace {

bool IsFastMove(ActionCode a) {
  return a >= actFastUp && a <= actFastRight;
}
bool IsRelayout(ActionCode a) {
  return a == actDirRowsLess || a == actDirRowsMore || a == actDirRowsAuto || a == actToggleCase;
}
bool IsCommand(ActionCode a) {
  return a == actOpen || a == actOpenAlt || a == actShell || IsUserCommand(a);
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

void SetFullRedraw(State& st) {
  st.loop.need_full_redraw = true;
}
void SetLogRebuild(State& st) {
  st.loop.need_log_rebuild = true;
}
void RequestQuit(State& st) {
  st.loop.quit_requested = true;
}
void OpenConferences(State& st) {
  OpenLogPane(st, 0);
}
void OpenLibraries(State& st) {
  OpenLogPane(st, 1);
}

// What each built-in action does in the three screen arrangements: split mode (directory pane
// above the log pane), directory mode (the directory pane alone) and log mode (the log pane
// alone). An empty cell does nothing. actOpen, actOpenAlt and actCommandMenu have been replaced
// by the association or the menu before split and log mode dispatch, so nothing is left for them
// there.
using Op = void (*)(State&);
struct Column {
  Op split, directory, log;
};
constexpr std::array<Column, actNone> kDispatch = {{
    /* actUp            */ {DirCursorUp, DirCursorUp, LogCursorUp},
    /* actDown          */ {DirCursorDown, DirCursorDown, LogCursorDown},
    /* actLeft          */ {DirCursorPrev, DirCursorPrev, LogPrevPage},
    /* actRight         */ {DirCursorNext, DirCursorNext, LogNextPage},
    /* actFastUp        */ {DirCursorUp, DirCursorUp, LogCursorUp},
    /* actFastDown      */ {DirCursorDown, DirCursorDown, LogCursorDown},
    /* actFastLeft      */ {DirCursorPrev, DirCursorPrev, LogPrevPage},
    /* actFastRight     */ {DirCursorNext, DirCursorNext, LogNextPage},
    /* actNextPage      */ {DirNextPage, DirNextPage, LogNextPage},
    /* actPrevPage      */ {DirPrevPage, DirPrevPage, LogPrevPage},
    /* actDirRowsLess   */ {DirRowsLess, DirRowsLess, nullptr},
    /* actDirRowsMore   */ {DirRowsMore, DirRowsMore, nullptr},
    /* actDirRowsAuto   */ {DirRowsAuto, DirRowsAuto, nullptr},
    /* actLogUp         */ {LogCursorUp, DirCursorUp, LogCursorUp},
    /* actLogDown       */ {LogCursorDown, DirCursorDown, LogCursorDown},
    /* actToggleTitles  */ {ToggleTitleView, nullptr, ToggleTitleView},
    /* actLogNextPage   */ {LogNextPage, DirNextPage, LogNextPage},
    /* actLogPrevPage   */ {LogPrevPage, DirPrevPage, LogPrevPage},
    /* actToggleCase    */ {ToggleNameCase, ToggleNameCase, ToggleNameCase},
    /* actToggleListMode*/ {ToggleListMode, nullptr, ToggleListMode},
    /* actOpen          */ {nullptr, OpenConferences, nullptr},
    /* actOpenAlt       */ {nullptr, OpenLibraries, nullptr},
    /* actCommandMenu   */ {nullptr, nullptr, nullptr},
    /* actShell         */ {RunShell, RunShell, RunShell},
    /* actRedraw        */ {SetFullRedraw, SetFullRedraw, SetLogRebuild},
    /* actQuit          */ {RequestQuit, RequestQuit, CloseLogPane},
    /* actQuitStay      */ {RequestQuit, RequestQuit, CloseLogPane},
}};

// Carries out CurrentAction in one arrangement; an action without a meaning there becomes
// actNone.
void Dispatch(State& st, Op Column::*column) {
  ActionCode a = st.loop.current_action;
  if (IsUserCommand(a)) {
    RunUserCommand(st);
    return;
  }
  Op op = a < kDispatch.size() ? kDispatch[a].*column : nullptr;
  if (op) {
    op(st);
  } else {
    st.loop.current_action = actNone;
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
    Dispatch(st, &Column::split);
  } else if (l.dir_focus) {
    if (l.current_action == actCommandMenu) l.current_action = RunCommandMenu(st);
    Dispatch(st, &Column::directory);
  } else {
    ResolveOpenAndMenu(st);
    Dispatch(st, &Column::log);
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
  std::uint8_t s = st.keyboard.ReadShiftState() & (kShiftBit | kCtrlBit);
  const KeyMap& km = st.cfg.keys;
  if (k <= kScanNfer) {
    if (s == 0) return km.normal[k];
    if ((s & kShiftBit) != 0) return km.shift[k];  // SHIFT, also with CTRL
    return km.ctrl[k];
  }
  if (k >= kScanF1 && k <= kScanF10) return km.fn[k - kScanF1];
  if (k >= kScanShiftF1 && k <= kScanShiftF10) return km.fn[k - kScanShiftF1 + 10];
  return actNone;
}

}  // namespace qiv
