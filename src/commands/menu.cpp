/*
 * Shows the registered user commands in a framed, paged box and returns the code of the one
 * chosen, or actNone. CommandMenu lays out the box, saves the screen, builds the entry list once,
 * then loops: draw, read a key, act on it. Movement changes only the cursor; the loop compares the
 * cursor entry's page with the page on screen and redraws when they differ. The Menu value carries
 * geometry, entries and cursor between the steps, so its placement must come before the entries
 * are built.
 */
#include "commands/menu.h"

#include <memory>
#include <string_view>

#include "screen/line_edit.h"
#include "screen/pane_parts.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

// " ｺﾏﾝﾄﾞ一覧 " (command list) and " 登録数 " (registered commands), in Shift-JIS.
constexpr std::string_view kMenuTitle = " \xBA\xCF\xDD\xC4\xDE\x88\xEA\x97\x97 ";
constexpr std::string_view kMenuCountText = " \x93\x6F\x98\x5E\x90\x94 ";
// The widths of the command and comment columns of an entry.
constexpr int kEntryTextWidth = 35;

const UserCommand& CommandOf(const State& st, ActionCode code) {
  return st.cfg.commands[UserCommandSlot(code)];
}

// The rows of unshifted main-keyboard keys that choose a command, by their first scan code.
struct KeyRow {
  // Scan codes run without gaps along a row, so a key's distance from this code is its index in
  // `letters`.
  std::uint8_t first_scan;
  std::string_view letters;
};
constexpr KeyRow kMenuKeyTable[] = {
    {0x01, "1234567890"},
    {0x10, "QWERTYUIOP"},
    {0x1D, "ASDFGHJKL"},
    {0x29, "ZXCVBNM"},
};

// An action of the key map as the menu takes it: a user command there chooses nothing.
ActionCode MapAction(const std::array<ActionCode, KeyMap::kScanCodes>& table, std::uint8_t sc) {
  if (sc >= table.size()) return actNone;
  const ActionCode a = table[sc];
  // Without this a shifted key bound to a user command would end the menu loop and run it.
  return IsUserCommand(a) ? ActionCode{actNone} : a;
}

// With the left border at column 4, the key takes columns 5 and 6, the command 7 to 42 and the
// comment 43 to 78, each text led by a space.
void DrawMenuEntry(const State& st, const Menu& m, int k, bool highlighted) {
  const MenuEntry& e = m.at(k);
  const Settings& set = st.cfg.settings;
  const UserCommand& cmd = CommandOf(st, e.code);
  Screen& s = st.screen;
  s.SetAttribute(set.Attr(highlighted ? AttrMenuKeyCursor : AttrMenuKey));
  const char key[] = {' ', MenuKeyLetter(e.code)};
  s.WriteAt(static_cast<std::uint8_t>(m.left + 1), e.row, std::string_view(key, 2));
  s.SetAttribute(set.Attr(highlighted ? AttrMenuTextCursor : AttrMenuText));
  const std::string_view command = cmd.command.view().substr(0, kEntryTextWidth);
  const std::string_view comment = cmd.comment.view().substr(0, kEntryTextWidth);
  s.WriteAt(static_cast<std::uint8_t>(m.left + 3), e.row,
            Cat({" ", PadRight(command, kEntryTextWidth).view()}).view());
  s.WriteAt(static_cast<std::uint8_t>(m.left + 39), e.row,
            Cat({" ", PadRight(comment, kEntryTextWidth).view()}).view());
  s.SetAttribute(kWhiteAttribute);
}

void DrawMenuFrame(const State& st, const Menu& m) {
  const Str255 page =
      Cat({" Page ", IntToText(m.page).view(), "/", IntToText(m.pages).view(), " "});
  const Str255 count = Cat({kMenuCountText, IntToText(m.count).view(), " "});
  DrawFrame(st.screen, st.cfg.settings, m.left, m.top, m.right, m.bottom, kMenuTitle, page.view(),
            "", count.view());
}

void DrawMenuPage(const State& st, const Menu& m) {
  // A last page may hold fewer entries than the one before it, whose rows would otherwise remain.
  st.screen.ClearRect(m.left, m.top, m.right, m.bottom);
  DrawMenuFrame(st, m);
  for (int k = 1; k <= m.count; ++k) {
    if (m.at(k).page == m.page) DrawMenuEntry(st, m, k, false);
  }
}

// Edits the highlighted command's line on the bottom row; the edit stays in memory.
void EditMenuEntry(State& st, const Menu& m) {
  Screen& s = st.screen;
  const std::uint8_t bottom = st.layout.screen_bottom;
  const ActionCode code = m.at(m.cursor).code;
  // CommandMenu has just removed the highlight, so it is put back for the time of the edit.
  DrawMenuEntry(st, m, m.cursor, true);
  s.SetAttribute(st.cfg.settings.Attr(AttrInputLine));
  s.SetCursorForm(curShow);
  s.ClearLine(bottom);
  const char prompt[] = {'&', MenuKeyLetter(code), ' ', ':', ' '};
  // The five-byte prompt fills columns 2 to 6, which is why the edit field starts at 7.
  s.WriteAt(2, bottom, std::string_view(prompt, sizeof prompt));
  LineEdit(s, st.keyboard, 7, bottom, 73, 0, 127,
           st.cfg.commands.Edit(UserCommandSlot(code)).command);
  s.SetAttribute(kWhiteAttribute);
  s.SetCursorForm(curHide);
  DrawMenuFrame(st, m);
}

}  // namespace

char MenuKeyLetter(ActionCode code) {
  return IsUserCommand(code) ? UserCommandLetter(code) : ' ';
}

ActionCode MenuKeyCode(std::uint8_t scan_code) {
  for (const KeyRow& r : kMenuKeyTable) {
    // Scan code 12h falls in the row starting at 10h and gives letter index 2, "E"; 1Ah lies past
    // that row's ten letters and fits no row.
    if (scan_code >= r.first_scan && scan_code < r.first_scan + r.letters.size()) {
      return UserCommandCode(r.letters[scan_code - r.first_scan]);
    }
  }
  return actNone;
}

void PlaceMenu(Menu& m, const Layout& layout) {
  m.left = 4;
  m.top = static_cast<std::uint8_t>(layout.log_top + 1);
  m.right = 80;
  m.bottom = static_cast<std::uint8_t>(layout.screen_bottom - 1);
  // Only the lines between the borders count: top 5 and bottom 23 give 17 rows.
  m.rows = static_cast<std::int16_t>(int{m.bottom} - int{m.top} - 1);
}

void BuildMenuEntries(Menu& m, const UserCommands& commands) {
  m.count = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // Empty slots get no entry, so an entry's position can differ from its slot; the stored code
    // keeps the link.
    if (commands[i].command.empty()) continue;
    ++m.count;
    m.at(m.count).code = static_cast<std::uint8_t>(actUserFirst + i);
  }
  // Guards the divisions by `rows` below.
  if (m.rows <= 0) return;
  m.pages = static_cast<std::int16_t>((m.count - 1) / m.rows + 1);
  for (int k = 1; k <= m.count; ++k) {
    // With 17 rows, entry 17 is the last line of page 1 and entry 18 the first line of page 2.
    m.at(k).page = static_cast<std::uint8_t>((k - 1) / m.rows + 1);
    m.at(k).row = static_cast<std::uint8_t>(m.top + 1 + (k - 1) % m.rows);
  }
}

void MenuPrev(Menu& m) {
  m.cursor = m.cursor == 1 ? m.count : static_cast<std::int16_t>(m.cursor - 1);
}

void MenuNext(Menu& m) {
  m.cursor = m.cursor == m.count ? std::int16_t{1} : static_cast<std::int16_t>(m.cursor + 1);
}

void MenuNextPage(Menu& m) {
  if (m.pages < 2) return;
  const int p = m.at(m.cursor).page;
  // Lands on the next page's first entry: from page 1 with 17 rows, entry 18. The last page wraps
  // to entry 1.
  m.cursor = static_cast<std::int16_t>(p == m.pages ? 1 : p * m.rows + 1);
}

void MenuPrevPage(Menu& m) {
  if (m.pages < 2) return;
  const int p = m.at(m.cursor).page;
  // Lands on the previous page's last entry, so going back from page 2 with 17 rows gives entry
  // 17; page 1 wraps to the very last entry.
  m.cursor = static_cast<std::int16_t>(p == 1 ? m.count : (p - 1) * m.rows);
}

ActionCode ReadMenuKey(Keyboard& keyboard, const KeyMap& keys) {
  const std::uint8_t sc = keyboard.ReadKeyCode();
  const std::uint8_t s = keyboard.ReadShiftState() & (kShiftBit | kCtrlBit);
  if (s == 0) {
    // Unshifted, a command letter wins over the key map; the map is asked only for keys outside
    // the letter rows. Shift and Ctrl together choose nothing.
    const ActionCode chosen = MenuKeyCode(sc);
    return chosen != actNone ? chosen : MapAction(keys.normal, sc);
  }
  if (s == kShiftBit) return MapAction(keys.shift, sc);
  if (s == kCtrlBit) return MapAction(keys.ctrl, sc);
  return actNone;
}

namespace {

// What one action does in the open menu: a move, the choice of the entry under the cursor
// (actOpen), its edit (actOpenAlt). Returns the action that stands after it: a user command to
// run, actQuit or actQuitStay to close the menu, anything else to go on.
ActionCode MenuAction(State& st, Menu& m, ActionCode a) {
  switch (a) {
    case actUp:
    case actFastUp:
    case actLogUp:
      MenuPrev(m);
      break;
    case actDown:
    case actFastDown:
    case actLogDown:
      MenuNext(m);
      break;
    case actRight:
    case actFastRight:
    case actNextPage:
    case actLogNextPage:
      MenuNextPage(m);
      break;
    case actLeft:
    case actFastLeft:
    case actPrevPage:
    case actLogPrevPage:
      MenuPrevPage(m);
      break;
    case actOpen:
      // Becomes the entry's own code and still passes the empty-slot check below, since an edit
      // may have emptied the command after the list was built.
      a = m.at(m.cursor).code;
      break;
    case actOpenAlt:
      EditMenuEntry(st, m);
      return actNone;
    default:
      break;
  }
  // A key or entry whose slot has no command keeps the menu open.
  if (IsUserCommand(a) && CommandOf(st, a).command.empty()) return actNone;
  return a;
}

}  // namespace

ActionCode CommandMenu(State& st) {
  Menu m;
  PlaceMenu(m, st.layout);
  if (m.rows <= 0) return actNone;  // no room: nothing drawn or saved
  // The buffer is allocated at the first opening and stays in the state for later ones.
  if (st.menu_image == nullptr) st.menu_image = std::make_unique<ScreenImage>();
  st.screen.SaveScreen(*st.menu_image);
  m.cursor = 1;
  m.page = 1;
  BuildMenuEntries(m, st.cfg.commands);
  ActionCode result = actNone;
  if (m.count > 0) {
    DrawMenuPage(st, m);
    ActionCode a = actNone;
    while (a != actQuit && a != actQuitStay && !IsUserCommand(a)) {
      // Must precede the highlight, which uses only the entry's row and would otherwise draw it
      // over the old page.
      if (m.at(m.cursor).page != m.page) {
        m.page = m.at(m.cursor).page;
        DrawMenuPage(st, m);
      }
      DrawMenuEntry(st, m, m.cursor, true);
      const ActionCode key = ReadMenuKey(st.keyboard, st.cfg.keys);
      // The highlight goes before the action, because the action may move the cursor to another
      // entry.
      DrawMenuEntry(st, m, m.cursor, false);
      a = MenuAction(st, m, key);
    }
    result = IsUserCommand(a) ? a : ActionCode{actNone};
  }
  st.screen.RestoreScreen(*st.menu_image);
  return result;
}

}  // namespace qiv
