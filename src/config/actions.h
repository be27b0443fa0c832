// The built-in actions: one line each, from which the ActionCode values, the "#x" names of the
// key binding lines, the names of the --print-config listing and the main loop's dispatch are
// all made.
#pragma once

// X(name, letter, split, directory, log, kind), in code order from 0:
//  - name: the ActionCode value (actUp is 0, the next 1, ...); actNone closes the list;
//  - letter: the second byte of its name in the configuration ("#E" is actUp);
//  - split, directory, log: what it does in split mode (the directory pane above the log pane),
//    in directory mode and in log mode: an operation of the main loop (control/main_loop.cpp),
//    or None for nothing (the action then becomes actNone). actOpen, actOpenAlt and
//    actCommandMenu are first replaced by the association's or the menu's action (split and log
//    mode; directory mode only for the menu), so nothing is left for them there;
//  - kind: how the main loop treats the log pane after it: kindFast (a fast move: the log pane
//    waits until the next key), kindRelayout (the log list and its cursor are kept), kindCommand
//    (the log cursor is kept), kindPlain.
// Adding an action is one line here and its operations.
#define QIV_BUILT_IN_ACTIONS(X)                                                       \
  X(actUp, 'E', DirCursorUp, DirCursorUp, LogCursorUp, kindPlain)                     \
  X(actDown, 'X', DirCursorDown, DirCursorDown, LogCursorDown, kindPlain)             \
  X(actLeft, 'S', DirCursorPrev, DirCursorPrev, LogPrevPage, kindPlain)               \
  X(actRight, 'D', DirCursorNext, DirCursorNext, LogNextPage, kindPlain)              \
  X(actFastUp, '^', DirCursorUp, DirCursorUp, LogCursorUp, kindFast)                  \
  X(actFastDown, '_', DirCursorDown, DirCursorDown, LogCursorDown, kindFast)          \
  X(actFastLeft, '<', DirCursorPrev, DirCursorPrev, LogPrevPage, kindFast)            \
  X(actFastRight, '>', DirCursorNext, DirCursorNext, LogNextPage, kindFast)           \
  X(actNextPage, 'R', DirNextPage, DirNextPage, LogNextPage, kindPlain)               \
  X(actPrevPage, 'C', DirPrevPage, DirPrevPage, LogPrevPage, kindPlain)               \
  X(actDirRowsLess, 'W', DirRowsLess, DirRowsLess, None, kindRelayout)                \
  X(actDirRowsMore, 'Z', DirRowsMore, DirRowsMore, None, kindRelayout)                \
  X(actDirRowsAuto, 'I', DirRowsAuto, DirRowsAuto, None, kindRelayout)                \
  X(actLogUp, 'A', LogCursorUp, DirCursorUp, LogCursorUp, kindPlain)                  \
  X(actLogDown, 'F', LogCursorDown, DirCursorDown, LogCursorDown, kindPlain)          \
  X(actToggleTitles, 'L', ToggleTitleView, None, ToggleTitleView, kindPlain)          \
  X(actLogNextPage, 'K', LogNextPage, DirNextPage, LogNextPage, kindPlain)            \
  X(actLogPrevPage, 'J', LogPrevPage, DirPrevPage, LogPrevPage, kindPlain)            \
  X(actToggleCase, 'G', ToggleNameCase, ToggleNameCase, ToggleNameCase, kindRelayout) \
  X(actToggleListMode, 'Y', ToggleListMode, None, ToggleListMode, kindPlain)          \
  X(actOpen, 'M', None, OpenConferences, None, kindCommand)                           \
  X(actOpenAlt, 'N', None, OpenLibraries, None, kindCommand)                          \
  X(actCommandMenu, 'U', None, None, None, kindPlain)                                 \
  X(actShell, '!', RunShell, RunShell, RunShell, kindCommand)                         \
  X(actRedraw, '/', RedrawAll, RedrawAll, RebuildLogList, kindPlain)                  \
  X(actQuit, 'P', Quit, Quit, CloseLogPane, kindPlain)                                \
  X(actQuitStay, 'Q', Quit, Quit, CloseLogPane, kindPlain)                            \
  X(actNone, '@', None, None, None, kindPlain)

#include <cstdint>
#include <string_view>

namespace qiv {

enum ActionKind : std::uint8_t { kindPlain, kindFast, kindRelayout, kindCommand };

struct BuiltInAction {
  char letter;            // "#x"
  std::string_view name;  // "actUp", for listings
  ActionKind kind;
};

// The built-in actions by code (0 to actNone).
#define QIV_BUILT_IN_ACTION_ROW(name, letter, split, directory, log, kind) {letter, #name, kind},
inline constexpr BuiltInAction kBuiltInActions[] = {QIV_BUILT_IN_ACTIONS(QIV_BUILT_IN_ACTION_ROW)};
#undef QIV_BUILT_IN_ACTION_ROW

}  // namespace qiv
