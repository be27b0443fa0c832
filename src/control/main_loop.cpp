#include "control/main_loop.h"

#include <iterator>

#include "commands/commands.h"
#include "commands/launch.h"
#include "config/actions.h"
#include "control/movement.h"
#include "dirpane/dirpane.h"
#include "logpane/log_list.h"
#include "logpane/logpane.h"

namespace qiv {

namespace {

// How the main loop treats the log pane after an action (config/actions.h).
ActionKind KindOf(ActionCode a) {
  if (IsUserCommand(a)) return ActionKind::kCommand;
  return a <= actNone ? kBuiltInActions[a].kind : ActionKind::kPlain;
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

// The operations of the table that have no home of their own.
Redraw RedrawAll(State&) {
  return Redraw::kAll;
}
Redraw RebuildLogList(State&) {
  return Redraw::kLogList;
}
Redraw Quit(State&) {
  return Redraw::kQuit;
}
Redraw OpenConferences(State& st) {
  return OpenLogPane(st, lmConference);
}
Redraw OpenLibraries(State& st) {
  return OpenLogPane(st, lmLibrary);
}

// What each built-in action does in the three screen arrangements: split mode (the directory
// pane above the log pane), directory mode and log mode; None for nothing (the action then
// becomes actNone). actOpen, actOpenAlt and actCommandMenu are first replaced by the
// association's or the menu's action (split and log mode; directory mode only for the menu), so
// nothing is left for them there.
using Op = Redraw (*)(State&);
constexpr Op None = nullptr;
struct DispatchRow {
  Action code;
  Op split, directory, log;
};
constexpr DispatchRow kDispatch[] = {
    {actUp, DirCursorUp, DirCursorUp, LogCursorUp},
    {actDown, DirCursorDown, DirCursorDown, LogCursorDown},
    {actLeft, DirCursorPrev, DirCursorPrev, LogPrevPage},
    {actRight, DirCursorNext, DirCursorNext, LogNextPage},
    {actFastUp, DirCursorUp, DirCursorUp, LogCursorUp},
    {actFastDown, DirCursorDown, DirCursorDown, LogCursorDown},
    {actFastLeft, DirCursorPrev, DirCursorPrev, LogPrevPage},
    {actFastRight, DirCursorNext, DirCursorNext, LogNextPage},
    {actNextPage, DirNextPage, DirNextPage, LogNextPage},
    {actPrevPage, DirPrevPage, DirPrevPage, LogPrevPage},
    {actDirRowsLess, DirRowsLess, DirRowsLess, None},
    {actDirRowsMore, DirRowsMore, DirRowsMore, None},
    {actDirRowsAuto, DirRowsAuto, DirRowsAuto, None},
    {actLogUp, LogCursorUp, DirCursorUp, LogCursorUp},
    {actLogDown, LogCursorDown, DirCursorDown, LogCursorDown},
    {actToggleTitles, ToggleTitleView, None, ToggleTitleView},
    {actLogNextPage, LogNextPage, DirNextPage, LogNextPage},
    {actLogPrevPage, LogPrevPage, DirPrevPage, LogPrevPage},
    {actToggleCase, ToggleNameCase, ToggleNameCase, ToggleNameCase},
    {actToggleListMode, ToggleListMode, None, ToggleListMode},
    {actOpen, None, OpenConferences, None},
    {actOpenAlt, None, OpenLibraries, None},
    {actCommandMenu, None, None, None},
    {actShell, RunShell, RunShell, RunShell},
    {actRedraw, RedrawAll, RedrawAll, RebuildLogList},
    {actQuit, Quit, Quit, CloseLogPane},
    {actQuitStay, Quit, Quit, CloseLogPane},
    {actNone, None, None, None},
};
static_assert(RowsFollowTheCodes(kDispatch), "one dispatch row per built-in action, by code");

// Carries out CurrentAction in one arrangement and returns what it made stale; an action without
// a meaning there becomes actNone.
Redraw Dispatch(State& st, Op DispatchRow::*column) {
  ActionCode a = st.loop.current_action;
  if (IsUserCommand(a)) return RunUserCommand(st);
  Op op = a < std::size(kDispatch) ? kDispatch[a].*column : nullptr;
  if (op == nullptr) {
    st.loop.current_action = actNone;
    return Redraw::kNone;
  }
  return op(st);
}

// The one place where what a key made stale becomes the main loop's redraw flags.
void Invalidate(LoopState& l, Redraw r) {
  switch (r) {
    case Redraw::kNone:
      break;
    case Redraw::kLogPage:
      l.need_log_redraw = true;
      break;
    case Redraw::kLogList:
      l.need_log_rebuild = true;
      break;
    case Redraw::kAll:
      l.need_full_redraw = true;
      break;
    case Redraw::kQuit:
      l.quit_requested = true;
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
  st.logs.requested_list_mode = lmConference;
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

namespace {

// Dispatches CurrentAction by the screen arrangement: split mode, directory mode or log mode.
Redraw DispatchByArrangement(State& st) {
  LoopState& l = st.loop;
  if (st.cfg.settings.split_layout) {
    if (KindOf(l.current_action) == ActionKind::kFast) {
      if (!l.log_update_deferred) st.screen.ClearLines(st.layout.log_top, st.layout.screen_bottom);
    } else if (l.log_update_deferred) {
      // This key only brings the log pane back; its own action is dropped.
      l.current_action = actRedraw;
    }
    ResolveOpenAndMenu(st);
    return Dispatch(st, &DispatchRow::split);
  }
  if (l.dir_focus) {
    if (l.current_action == actCommandMenu) l.current_action = RunCommandMenu(st);
    return Dispatch(st, &DispatchRow::directory);
  }
  ResolveOpenAndMenu(st);
  return Dispatch(st, &DispatchRow::log);
}

// A cursor that left its page redraws the page; one that moved within it redraws its old cell
// (the new one is drawn before the next key) and, in split mode, the log list.
void FollowCursors(State& st) {
  LoopState& l = st.loop;
  if (l.dir_cursor != l.prev_dir_cursor) {
    int page = st.dirs.at(l.dir_cursor).page;
    if (page != l.dir_page) {
      l.dir_page = static_cast<std::int16_t>(page);
      Invalidate(l, Redraw::kAll);
    } else if (l.dir_focus) {
      DrawDirNormal(st, l.prev_dir_cursor);
      Invalidate(l, Redraw::kLogList);
    }
  }
  if (l.log_cursor != l.prev_log_cursor) {
    int page = st.logs.at(l.log_cursor).page;
    if (page != l.log_page) {
      l.log_page = static_cast<std::int16_t>(page);
      Invalidate(l, Redraw::kLogPage);
    } else if (l.log_pane_shown) {
      DrawLogNormal(st, st.logs.at(l.prev_log_cursor));
    }
  }
}

}  // namespace

void HandleOneKey(State& st) {
  LoopState& l = st.loop;
  // Why the last command did not run, on the screen drawn again after it.
  if (!st.cmd.notice.empty()) {
    SayOnBottomRow(st, st.cmd.notice);
    st.cmd.notice.clear();
  }
  l.prev_dir_cursor = l.dir_cursor;
  l.prev_log_cursor = l.log_cursor;
  if (l.dir_focus) DrawDirCursor(st, l.dir_cursor);
  if (l.log_pane_shown && !l.log_update_deferred && st.logs.file_count > 0) {
    DrawLogCursor(st, st.logs.at(l.log_cursor));
  }
  l.current_action = KeyToAction(st);

  Invalidate(l, DispatchByArrangement(st));

  const ActionKind kind = KindOf(l.current_action);
  l.log_update_deferred = kind == ActionKind::kFast;
  l.keep_log_list = kind == ActionKind::kRelayout;
  l.keep_log_cursor = kind == ActionKind::kRelayout || kind == ActionKind::kCommand;

  FollowCursors(st);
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
