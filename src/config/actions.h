// The actions a key, a function key, an association or the menu can name: their codes, and the
// built-in ones' letters ("#E"), names (for listings) and kinds. What each does in each screen
// arrangement is the main loop's dispatch table (control/), one row per code, checked against
// these codes where it is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qiv {

// ActionCode: a byte naming an action.
using ActionCode = std::uint8_t;

// The built-in actions from 0, then actNone; the codes after it follow from its place. Adding
// an action is one name here, one row in kBuiltInActions and one in the dispatch table.
enum Action : ActionCode {
  actUp,
  actDown,
  actLeft,
  actRight,
  actFastUp,
  actFastDown,
  actFastLeft,
  actFastRight,
  actNextPage,
  actPrevPage,
  actDirRowsLess,
  actDirRowsMore,
  actDirRowsAuto,
  actLogUp,
  actLogDown,
  actToggleTitles,
  actLogNextPage,
  actLogPrevPage,
  actToggleCase,
  actToggleListMode,
  actOpen,
  actOpenAlt,
  actCommandMenu,
  actShell,
  actRedraw,
  actQuit,
  actQuitStay,
  actNone,  // "#@", and every name that means nothing
  // "#0".."#9": ten codes without an action.
  actDigitFirst,
  actDigitLast = actDigitFirst + 9,
  // The user commands "&0".."&9", "&A".."&Z".
  actUserFirst,
  actUserLast = actUserFirst + 35,
};

// How the main loop treats the log pane after an action.
enum class ActionKind : std::uint8_t {
  kPlain,
  kFast,      // a fast move: the log pane waits until the next key
  kRelayout,  // the log list and its cursor are kept
  kCommand,   // the log cursor is kept
};

struct BuiltInAction {
  Action code;
  char letter;            // the second byte of its name in the configuration: "#x"
  std::string_view name;  // "actUp", for listings
  ActionKind kind;
};

// The built-in actions by code, 0 to actNone.
inline constexpr BuiltInAction kBuiltInActions[] = {
    {actUp, 'E', "actUp", ActionKind::kPlain},
    {actDown, 'X', "actDown", ActionKind::kPlain},
    {actLeft, 'S', "actLeft", ActionKind::kPlain},
    {actRight, 'D', "actRight", ActionKind::kPlain},
    {actFastUp, '^', "actFastUp", ActionKind::kFast},
    {actFastDown, '_', "actFastDown", ActionKind::kFast},
    {actFastLeft, '<', "actFastLeft", ActionKind::kFast},
    {actFastRight, '>', "actFastRight", ActionKind::kFast},
    {actNextPage, 'R', "actNextPage", ActionKind::kPlain},
    {actPrevPage, 'C', "actPrevPage", ActionKind::kPlain},
    {actDirRowsLess, 'W', "actDirRowsLess", ActionKind::kRelayout},
    {actDirRowsMore, 'Z', "actDirRowsMore", ActionKind::kRelayout},
    {actDirRowsAuto, 'I', "actDirRowsAuto", ActionKind::kRelayout},
    {actLogUp, 'A', "actLogUp", ActionKind::kPlain},
    {actLogDown, 'F', "actLogDown", ActionKind::kPlain},
    {actToggleTitles, 'L', "actToggleTitles", ActionKind::kPlain},
    {actLogNextPage, 'K', "actLogNextPage", ActionKind::kPlain},
    {actLogPrevPage, 'J', "actLogPrevPage", ActionKind::kPlain},
    {actToggleCase, 'G', "actToggleCase", ActionKind::kRelayout},
    {actToggleListMode, 'Y', "actToggleListMode", ActionKind::kPlain},
    {actOpen, 'M', "actOpen", ActionKind::kCommand},
    {actOpenAlt, 'N', "actOpenAlt", ActionKind::kCommand},
    {actCommandMenu, 'U', "actCommandMenu", ActionKind::kPlain},
    {actShell, '!', "actShell", ActionKind::kCommand},
    {actRedraw, '/', "actRedraw", ActionKind::kPlain},
    {actQuit, 'P', "actQuit", ActionKind::kPlain},
    {actQuitStay, 'Q', "actQuitStay", ActionKind::kPlain},
    {actNone, '@', "actNone", ActionKind::kPlain},
};

// Row i of a table of the built-in actions is the row of code i, and every code has its row.
template <typename Row, std::size_t N>
constexpr bool RowsFollowTheCodes(const Row (&rows)[N]) {
  if (N != std::size_t{actNone} + 1) return false;
  for (std::size_t i = 0; i < N; ++i) {
    if (rows[i].code != i) return false;
  }
  return true;
}
static_assert(RowsFollowTheCodes(kBuiltInActions));
static_assert(actUserLast <= 255, "an ActionCode is a byte");

}  // namespace qiv
