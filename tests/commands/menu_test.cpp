// The command menu: its entries and paging, the keys it takes, the edit line, and what it draws
// (only inside its frame and on the bottom row, and everything given back when it closes).
#include "commands/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "doubles/run_fixture.h"

namespace qiv {
namespace {

constexpr std::uint8_t kShift = kShiftBit, kCtrl = kCtrlBit;
constexpr std::uint8_t kEsc = kScanEsc, kRet = kScanRet, kSpc = kScanSpace, kUp = kScanUp,
                       kDown = kScanDown, kLeft = kScanLeft, kRight = kScanRight, kQ = 0x10,
                       kU = 0x16;

// The code of a user command's letter, worked out here rather than by the code under test.
ActionCode Code(char letter) {
  return static_cast<ActionCode>(letter <= '9' ? 38 + (letter - '0') : 48 + (letter - 'A'));
}

// Twelve commands on &0..&9, &A, &B, as the entries 1..12.
std::array<UserCommand, 36> TwelveCommands() {
  std::array<UserCommand, 36> c{};
  for (int i = 0; i < 12; ++i) c[static_cast<std::size_t>(i)].command = "CMD";
  return c;
}

TEST(MenuPaging, FiveRowsTwelveCommands) {
  Menu m;
  m.top = 2;
  m.rows = 5;
  BuildMenuEntries(m, TwelveCommands());
  ASSERT_EQ(m.count, 12);
  ASSERT_EQ(m.pages, 3);
  EXPECT_EQ(m.at(6).page, 2);
  EXPECT_EQ(m.at(6).row, 3);  // the first row inside the frame
  EXPECT_EQ(m.at(12).row, 4);
  using Op = void (*)(Menu&);
  struct Case {
    const char* what;
    Op op;
    int from, want;
  } cases[] = {
      {"next page from entry 7 (page 2)", MenuNextPage, 7, 11},
      {"next page from page 3", MenuNextPage, 11, 1},
      {"next page from page 1", MenuNextPage, 3, 6},
      {"previous page from page 1", MenuPrevPage, 2, 12},
      {"previous page from entry 12 (page 3)", MenuPrevPage, 12, 10},
      {"previous page from entry 6 (page 2)", MenuPrevPage, 6, 5},
      {"previous from the first entry", MenuPrev, 1, 12},
      {"previous", MenuPrev, 6, 5},
      {"next from the last entry", MenuNext, 12, 1},
      {"next", MenuNext, 5, 6},
  };
  for (const Case& c : cases) {
    m.cursor = static_cast<std::int16_t>(c.from);
    c.op(m);
    EXPECT_EQ(m.cursor, c.want) << c.what;
  }
  // One page: the page moves do nothing.
  std::array<UserCommand, 36> three{};
  three[1].command = three[10].command = three[35].command = "X";
  BuildMenuEntries(m, three);
  ASSERT_EQ(m.pages, 1);
  m.cursor = 2;
  MenuNextPage(m);
  MenuPrevPage(m);
  EXPECT_EQ(m.cursor, 2);
  EXPECT_EQ(m.at(1).code, Code('1'));
  EXPECT_EQ(m.at(2).code, Code('A'));
  EXPECT_EQ(m.at(3).code, Code('Z'));
}

TEST(MenuKeys, KeyTableAndLetters) {
  struct Case {
    std::uint8_t scan;
    char letter;  // 0: no command
  } cases[] = {{0x01, '1'}, {0x09, '9'}, {0x0A, '0'}, {0x0B, 0},   {0x10, 'Q'}, {0x11, 'W'},
               {0x19, 'P'}, {0x1A, 0},   {0x1D, 'A'}, {0x25, 'L'}, {0x26, 0},   {0x29, 'Z'},
               {0x2F, 'M'}, {0x30, 0},   {0x00, 0},   {0x34, 0},   {0xFF, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(MenuKeyCode(c.scan), c.letter ? Code(c.letter) : ActionCode{actNone}) << int(c.scan);
    if (c.letter) {
      EXPECT_EQ(MenuKeyLetter(Code(c.letter)), c.letter);
    }
  }
}

// The run's platform, with a picture of the screen taken each time a key is asked for.
struct MenuTest : ::testing::Test, testing::RunPlatform {
  MenuTest() {
    keys.set_typed_ahead(false);
    keys.on_wait = [this] { shots.push_back(mem); };
    screen.Start();
    st.layout.log_top = 1;
    st.layout.screen_bottom = 24;
    KeyMap& k = st.cfg.keys;
    k.normal[kUp] = actUp;
    k.normal[kDown] = actDown;
    k.normal[kLeft] = actLeft;
    k.normal[kRight] = actRight;
    k.normal[kRet] = actOpen;
    k.normal[kSpc] = actOpenAlt;
    k.normal[kU] = actCommandMenu;
    // The screen under the menu: a letter in every cell, in an attribute of its own.
    screen.SetAttribute(0x40);
    for (int r = 1; r <= 25; ++r) {
      screen.WriteAt(1, static_cast<std::uint8_t>(r),
                     std::string(80, static_cast<char>('a' + r % 26)));
    }
    screen.SetAttribute(kWhiteAttribute);
  }
  void Command(char letter, const std::string& text) {
    ParseConfigLine(std::string("&") + letter + " " + text, {}, st.cfg);
  }
  void Press(std::uint8_t scan, std::uint8_t shift = 0) { keys.Push(scan, shift); }
  void Type(const std::string& text) { keys.PushText(text); }

  // The low bytes of the cells of a row in a picture, from col, n cells.
  static std::string Text(const Pc98Memory& m, int row, int col, int n) {
    std::string s;
    for (int c = col; c < col + n; ++c) {
      s.push_back(
          static_cast<char>(m.vram_chars[static_cast<std::size_t>(80 * (row - 1) + c - 1)] & 0xFF));
    }
    return s;
  }
  static std::uint16_t Attr(const Pc98Memory& m, int col, int row) {
    return m.vram_attrs[static_cast<std::size_t>(80 * (row - 1) + col - 1)];
  }
  // The cells (col, row) where two pictures differ, as "col,row" texts.
  static std::vector<std::pair<int, int>> Changed(const Pc98Memory& a, const Pc98Memory& b) {
    std::vector<std::pair<int, int>> d;
    for (int i = 0; i < kVramWords; ++i) {
      if (a.vram_chars[static_cast<std::size_t>(i)] != b.vram_chars[static_cast<std::size_t>(i)] ||
          a.vram_attrs[static_cast<std::size_t>(i)] != b.vram_attrs[static_cast<std::size_t>(i)]) {
        d.emplace_back(i % 80 + 1, i / 80 + 1);
      }
    }
    return d;
  }
  // Whether every changed cell lies in the frame or on the bottom row.
  bool OnlyFrameAndBottomRow(const Pc98Memory& before, const Pc98Memory& after) const {
    const int top = st.layout.log_top + 1, bottom = st.layout.screen_bottom - 1;
    for (auto [col, row] : Changed(before, after)) {
      const bool in_frame = col >= 4 && row >= top && row <= bottom;
      if (!in_frame && row != st.layout.screen_bottom) {
        ADD_FAILURE() << "cell " << col << "," << row << " changed outside the menu";
        return false;
      }
    }
    return true;
  }
  // The same text as the screen layer writes it, for rows with double-byte characters.
  std::vector<std::uint16_t> Written(std::string_view text) {
    Pc98Memory m;
    Console c(m);
    Screen s(c);
    s.WriteAt(1, 1, text);
    return {m.vram_chars.begin(), m.vram_chars.begin() + static_cast<long>(text.size())};
  }
  static std::vector<std::uint16_t> Cells(const Pc98Memory& m, int col, int row, int n) {
    auto from = m.vram_chars.begin() + 80 * (row - 1) + col - 1;
    return {from, from + n};
  }

  std::vector<Pc98Memory> shots;  // the screen at each key asked for
};

TEST_F(MenuTest, EntriesFrameAndAttributes) {
  Command('1', "ECHO ONE $[the first");
  Command('A', std::string(40, 'c') + " $[" + std::string(40, 'k'));
  Command('Z', "ZED");
  Command('B', "$[only a comment");  // no command: not listed
  Press(kEsc);
  const Pc98Memory before = mem;
  EXPECT_EQ(CommandMenu(st), actNone);
  ASSERT_EQ(shots.size(), 1u);
  const Pc98Memory& m = shots[0];
  // Rows 3, 4, 5: key letter in columns 5 and 6, command in 7..42, comment in 43..78.
  EXPECT_EQ(Text(m, 3, 5, 75),
            " 1 ECHO ONE" + std::string(27, ' ') + " the first" + std::string(26, ' ') + " ");
  EXPECT_NE(Text(m, 3, 4, 1), " ");  // the frame's sides
  EXPECT_EQ(Text(m, 3, 4, 1), Text(m, 3, 80, 1));
  EXPECT_EQ(Text(m, 4, 5, 74), " A " + std::string(35, 'c') + " " + std::string(35, 'k'));
  EXPECT_EQ(Text(m, 5, 5, 4), " Z Z");
  EXPECT_EQ(Text(m, 6, 5, 74), std::string(74, ' '));
  // The frame: columns 4 to 80, rows 2 to 23, its texts on the edges.
  EXPECT_EQ(Cells(m, 7, 2, 11), Written(" \xBA\xCF\xDD\xC4\xDE\x88\xEA\x97\x97 "));
  EXPECT_EQ(Text(m, 2, 68, 10), " Page 1/1 ");
  EXPECT_EQ(Cells(m, 68, 23, 10), Written(" \x93\x6F\x98\x5E\x90\x94 3 "));
  EXPECT_EQ(Text(m, 23, 76, 2), "3 ");
  // The highlighted entry in the cursor attributes, the others in the normal ones (the screen
  // holds them in hardware form, bit 0 inverted).
  const Settings& s = st.cfg.settings;
  EXPECT_EQ(Attr(m, 5, 3), s.Attr(AttrMenuKeyCursor) ^ 1);
  EXPECT_EQ(Attr(m, 20, 3), s.Attr(AttrMenuTextCursor) ^ 1);
  EXPECT_EQ(Attr(m, 5, 4), s.Attr(AttrMenuKey) ^ 1);
  EXPECT_EQ(Attr(m, 60, 4), s.Attr(AttrMenuText) ^ 1);
  EXPECT_TRUE(OnlyFrameAndBottomRow(before, m));
  // Closed, the screen is as it was, cell for cell.
  EXPECT_TRUE(Changed(before, mem).empty());
}

TEST_F(MenuTest, NoRoomAndNoCommand) {
  Command('1', "ECHO");
  const Pc98Memory before = mem;
  // A log pane so low that no row is left between the frame's edges.
  st.layout.log_top = 21;
  Press(kRet);
  EXPECT_EQ(CommandMenu(st), actNone);
  EXPECT_EQ(keys.taken(), 0u);
  EXPECT_TRUE(Changed(before, mem).empty());
  st.layout.log_top = 23;  // the frame's top below its bottom
  EXPECT_EQ(CommandMenu(st), actNone);
  EXPECT_EQ(keys.taken(), 0u);

  // No command: nothing drawn, no key read.
  st.layout.log_top = 1;
  st.cfg.commands.Edit(1).command.Clear();
  EXPECT_EQ(CommandMenu(st), actNone);
  EXPECT_EQ(keys.taken(), 0u);
  EXPECT_TRUE(Changed(before, mem).empty());
}

// Keys in a menu of twelve commands on pages of five rows: what each key sequence returns.
TEST_F(MenuTest, KeysChooseMoveAndPage) {
  st.layout.log_top = 16;  // frame rows 17..23, five entry rows
  st.cfg.commands = TwelveCommands();
  Command('Q', "QUERY");  // entry 13, on page 3
  KeyMap& k = st.cfg.keys;
  k.shift[kQ] = actDown;
  k.ctrl[kQ] = actDown;
  k.normal[0x1E] = Code('S');  // S is in the menu's own table: chooses &S, which is empty
  k.shift[0x1E] = Code('B');   // a user command in the key map chooses nothing
  k.normal[0x35] = Code('B');  // on a key outside the menu's table neither
  k.normal[0x50] = actQuitStay;
  struct Key {
    std::uint8_t scan, shift;
  };
  struct Case {
    const char* what;
    std::vector<Key> keys;
    ActionCode want;
  } cases[] = {
      {"RET on the first entry", {{kRet, 0}}, Code('0')},
      {"Q on another page", {{kQ, 0}}, Code('Q')},
      {"W has no command: the menu stays open", {{0x11, 0}, {kRet, 0}}, Code('0')},
      {"SHIFT+Q through the SHIFT table", {{kQ, kShift}, {kRet, 0}}, Code('1')},
      {"CTRL+Q through the CTRL table", {{kQ, kCtrl}, {kQ, kCtrl}, {kRet, 0}}, Code('2')},
      {"SHIFT and CTRL together do nothing", {{kQ, kShift | kCtrl}, {kRet, 0}}, Code('0')},
      {"S names an empty slot", {{0x1E, 0}, {kRet, 0}}, Code('0')},
      {"a user command of the SHIFT table", {{0x1E, kShift}, {kRet, 0}}, Code('0')},
      {"a user command of the plain table", {{0x35, 0}, {kRet, 0}}, Code('0')},
      {"up from the first entry wraps to the last", {{kUp, 0}, {kRet, 0}}, Code('Q')},
      {"down twice", {{kDown, 0}, {kDown, 0}, {kRet, 0}}, Code('2')},
      {"right: next page", {{kRight, 0}, {kRet, 0}}, Code('5')},
      {"left from page 1: the last entry", {{kLeft, 0}, {kRet, 0}}, Code('Q')},
      {"left twice: the last entry of page 2", {{kLeft, 0}, {kLeft, 0}, {kRet, 0}}, Code('9')},
      {"ESC closes the menu", {{kDown, 0}, {kEsc, 0}}, actNone},
      {"the quit that stays closes as ESC does", {{0x50, 0}}, actNone},
      {"keys without action", {{0x60, 0}, {0x8B, 0}, {0xFF, kShift}, {kRet, 0}}, Code('0')},
  };
  for (const Case& c : cases) {
    for (Key key : c.keys) Press(key.scan, key.shift);
    const Pc98Memory before = mem;
    shots.clear();
    EXPECT_EQ(CommandMenu(st), c.want) << c.what;
    EXPECT_TRUE(keys.empty()) << c.what;
    for (const Pc98Memory& shot : shots) EXPECT_TRUE(OnlyFrameAndBottomRow(before, shot)) << c.what;
    EXPECT_TRUE(Changed(before, mem).empty()) << c.what;
  }
}

TEST_F(MenuTest, PageTextFollowsTheHighlight) {
  st.layout.log_top = 16;
  st.cfg.commands = TwelveCommands();
  Press(kUp);  // to entry 12 on page 3
  Press(kEsc);
  EXPECT_EQ(CommandMenu(st), actNone);
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(Text(shots[0], 17, 68, 10), " Page 1/3 ");
  EXPECT_EQ(Text(shots[0], 18, 5, 2), " 0");
  EXPECT_EQ(Text(shots[1], 17, 68, 10), " Page 3/3 ");
  EXPECT_EQ(Text(shots[1], 18, 5, 2), " A");
  EXPECT_EQ(Text(shots[1], 19, 5, 2), " B");
  EXPECT_EQ(Text(shots[1], 20, 5, 74), std::string(74, ' '));  // the rest of the page blank
  EXPECT_EQ(Attr(shots[1], 5, 19), st.cfg.settings.Attr(AttrMenuKeyCursor) ^ 1);
}

// 36 commands on a 20-line screen, and on a log pane that leaves one row: every page reached,
// nothing drawn outside the frame.
TEST_F(MenuTest, ThirtySixCommandsOnSmallScreens) {
  for (int i = 0; i < 36; ++i) st.cfg.commands.Edit(static_cast<std::size_t>(i)).command = "C";
  struct Case {
    std::uint8_t log_top, screen_bottom;
    int pages;
  } cases[] = {{1, 19, 3}, {1, 20, 3}, {18, 22, 36}};
  for (const Case& c : cases) {
    st.layout.log_top = c.log_top;
    st.layout.screen_bottom = c.screen_bottom;
    for (int i = 0; i < c.pages; ++i) Press(kRight);
    Press(kRet);
    const Pc98Memory before = mem;
    shots.clear();
    EXPECT_EQ(CommandMenu(st), Code('0')) << int(c.screen_bottom);  // round to the first page
    for (const Pc98Memory& shot : shots) EXPECT_TRUE(OnlyFrameAndBottomRow(before, shot));
  }
}

TEST_F(MenuTest, EditLineChangesTheCommandInMemoryOnly) {
  Command('1', "ECHO ONE $[the first");
  Command('2', "ECHO TWO");
  Press(kDown);
  Press(kSpc);            // edit &2
  Type("\x08\x08\x08X");  // three BS: "ECHO X"
  Press(kRet);
  Press(kSpc);  // again, and cancel with ESC after typing
  Type("ZZ");
  Press(kEsc);
  Press(kRet);  // choose it
  const Pc98Memory before = mem;
  EXPECT_EQ(CommandMenu(st), Code('2'));
  EXPECT_EQ(st.cfg.commands[2].command, "ECHO X");
  EXPECT_TRUE(Changed(before, mem).empty());
  // The edit line on the bottom row: "&2 : " in columns 2..6, the text from column 7, the entry
  // kept highlighted, the cursor shown after the text.
  ASSERT_GE(shots.size(), 3u);
  const Pc98Memory& edit = shots[2];
  EXPECT_EQ(Text(edit, 24, 1, 20), " &2 : ECHO TWO      ");
  EXPECT_EQ(Attr(edit, 2, 24), st.cfg.settings.Attr(AttrInputLine) ^ 1);
  EXPECT_EQ(Attr(edit, 5, 4), st.cfg.settings.Attr(AttrMenuKeyCursor) ^ 1);
  EXPECT_EQ(edit.work[kWaCursorShown], 1);
  EXPECT_EQ(edit.cursor_col + 1, 7 + 8);
  EXPECT_EQ(edit.cursor_row + 1, 24);
  // After the edit: the new text in the entry, the bottom row cleared, the cursor hidden.
  const Pc98Memory& after = shots[7];  // the key after the edit's RET
  EXPECT_EQ(Text(after, 4, 5, 10), " 2 ECHO X ");
  EXPECT_EQ(Text(after, 24, 1, 20), std::string(20, ' '));
  EXPECT_EQ(after.work[kWaCursorShown], 0);
  for (const Pc98Memory& shot : shots) EXPECT_TRUE(OnlyFrameAndBottomRow(before, shot));
}

TEST_F(MenuTest, CommandEditedToEmptyStaysListedAndChoosesNothing) {
  Command('1', "AB");
  Command('2', "CD");
  Press(kSpc);
  Type("\x08\x08");
  Press(kRet);
  Press(kRet);  // choosing the emptied &1: the menu stays open
  Press(0x01);  // the key 1 likewise
  Press(kDown);
  Press(kRet);
  EXPECT_EQ(CommandMenu(st), Code('2'));
  EXPECT_TRUE(st.cfg.commands[1].command.empty());
  EXPECT_EQ(Text(shots.back(), 3, 5, 4), " 1  ");  // still listed, without text
}

}  // namespace
}  // namespace qiv
