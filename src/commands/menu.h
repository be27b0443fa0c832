// The command menu: the user commands the configuration defines, in a framed window over the
// log pane area, one per line with key letter, command line and comment.
//
// The highlight moves with the movement actions and wraps; actOpen chooses the highlighted
// command, a digit or letter key chooses its command at once (on any page), actOpenAlt edits the
// highlighted command line on the bottom row (in memory only). The screen is saved when the
// menu opens and restored when it closes; in between the menu draws only inside its frame and on
// the bottom row.
#pragma once

#include <array>
#include <cstdint>

#include "state/state.h"

namespace qiv {

struct MenuEntry {
  std::uint8_t row = 0;       // screen row
  std::uint8_t page = 0;      // page, from 1
  ActionCode code = actNone;  // a user command's code
};

// The menu's state for one call.
struct Menu {
  std::uint8_t left = 4;
  std::uint8_t top = 0;
  std::uint8_t right = 80;
  std::uint8_t bottom = 0;
  std::int16_t rows = 0;    // entries per page: the rows between the frame's edges
  std::int16_t count = 0;   // entries: the commands whose Command is not empty
  std::int16_t pages = 0;   // (count - 1) div rows + 1
  std::int16_t page = 1;    // page on screen
  std::int16_t cursor = 1;  // highlighted entry, from 1
  std::array<MenuEntry, 36> entries{};

  MenuEntry& at(int k) { return entries[static_cast<std::size_t>(k - 1)]; }
  const MenuEntry& at(int k) const { return entries[static_cast<std::size_t>(k - 1)]; }
};

// The key letter of a user-command code: "0".."9" for 38..47, "A".."Z" for 48..73.
char MenuKeyLetter(ActionCode code);
// The code a key of the main keyboard chooses directly (unshifted digits and letters), or
// actNone for any other scan code.
ActionCode MenuKeyCode(std::uint8_t scan_code);

// Frame and rows for the layout; rows <= 0 when there is no room.
void PlaceMenu(Menu& m, const Layout& layout);
// The entries of the commands that have a Command, in the order of their codes, with their
// pages and rows.
void BuildMenuEntries(Menu& m, const UserCommands& commands);
void MenuPrev(Menu& m);
void MenuNext(Menu& m);
void MenuNextPage(Menu& m);
void MenuPrevPage(Menu& m);

// The action of the next key in the menu: a directly chosen command's code for an unshifted
// digit or letter, else the key map's action for the shift state, a user command there giving
// actNone; SHIFT and CTRL together give actNone.
ActionCode ReadMenuKey(Keyboard& keyboard, const KeyMap& keys);

// Shows the menu and returns the chosen command's code (38..73), or actNone.
ActionCode CommandMenu(State& st);

}  // namespace qiv
