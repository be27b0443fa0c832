// The line editor, driven by scripted keys on a PC-98 in its start state.
#include "screen/line_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/queue_keys.h"
#include "keyboard/keyboard.h"
#include "screen_fixture.h"

namespace qiv {
namespace {

using testing::Pc98;

constexpr std::uint8_t kCtrl = 0x10;
const KeyEvent kRet = QueueKeys::Key(0x1C);
const KeyEvent kEsc = QueueKeys::Key(0x00);
const KeyEvent kBs = QueueKeys::Key(0x0E);
const KeyEvent kIns = QueueKeys::Key(0x38);
const KeyEvent kDel = QueueKeys::Key(0x39);
const KeyEvent kUp = QueueKeys::Key(0x3A);
const KeyEvent kLeft = QueueKeys::Key(0x3B);
const KeyEvent kRight = QueueKeys::Key(0x3C);
const KeyEvent kDown = QueueKeys::Key(0x3D);
const KeyEvent kHomeClr = QueueKeys::Key(0x3E);
const KeyEvent kRollUp = QueueKeys::Key(0x36);
const KeyEvent kCtrlC = QueueKeys::Key(0x2B, kCtrl);
const KeyEvent kCtrlS = QueueKeys::Key(0x1E, kCtrl);
const KeyEvent kCtrlA = QueueKeys::Key(0x1D, kCtrl);

// All the bytes travel in one key event. With maxLen 3, Ch("abcdef") fills "abc", then d, e and f
// take position 3 in turn, leaving "abf".
KeyEvent Ch(std::string bytes) {
  return QueueKeys::Chars(std::move(bytes));
}

// What the editor showed when it asked for a key.
struct Shown {
  std::string window;  // low bytes of the window's cells
  int cursor_col;      // from 1
  std::uint16_t shape;
};

// A keyboard buffer that notes the editor's window each time a key is asked for.
class Recorder : public KeySource {
 public:
  Recorder(QueueKeys& keys, Pc98& pc, int col, int width)
      : keys_(keys), pc_(pc), col_(col), width_(width) {}
  // The snapshot is taken before the key is handed over, so shown[0] is the window as first drawn
  // and shown[i] the state after i keys. Row 24 is the row Run gives LineEdit.
  KeyEvent WaitKey() override {
    shown.push_back(Shown{pc_.RowText(24, col_, width_), pc_.mem.cursor_col + 1,
                          static_cast<std::uint16_t>(pc_.screen.CursorForm() & 0x0F00)});
    return keys_.WaitKey();
  }
  bool KeyWaiting() override { return keys_.KeyWaiting(); }
  std::vector<Shown> shown;

 private:
  QueueKeys& keys_;
  Pc98& pc_;
  int col_, width_;
};

struct Editor {
  explicit Editor(int at_col = 2, int window = 78) : col(at_col), width(window) {}
  // Members are initialised in the order they are declared: rec needs keys, pc, col and width, and
  // kb needs rec.
  int col, width;
  Pc98 pc;
  QueueKeys keys;
  Recorder rec{keys, pc, col, width};
  Keyboard kb{rec, pc.mem};

  // The result code as a number: 1 RET, 2 ESC, 0 CTRL+C.
  int Run(Str255& text, int cursor, int max_len, const std::vector<KeyEvent>& script) {
    // The whole script is queued before the editor starts, so it has to finish with a key that
    // ends the editor.
    for (const KeyEvent& e : script) keys.Push(e);
    return static_cast<int>(LineEdit(
        pc.screen, kb, static_cast<std::uint8_t>(col), 24, static_cast<std::uint8_t>(width),
        static_cast<std::uint8_t>(cursor), static_cast<std::uint8_t>(max_len), text));
  }
};

TEST(LineEdit, EditsAndEnds) {
  struct Case {
    const char* what;
    std::string text;
    // The cursor counts from 1, and 0 means just after the text: "abc" with 0 starts at 4. A
    // cursor of 200 with max_len 5 is pulled back to 5, where a typed x pushes out the e of
    // "abcde".
    int cursor, max_len;
    std::vector<KeyEvent> keys;
    int result;
    std::string out;
  };
  // The cursor may stand beyond the text. From 5 in "ab", two BS only step to 4 and 3, and the
  // third removes the b; an x typed at 5 instead fills 3 and 4 with blanks. RET returns these
  // texts without blanks at either end but keeps those inside.
  const std::vector<Case> cases = {
      {"RET trims the blank after the text", "abc ", 0, 127, {kRet}, 1, "abc"},
      {"cursor 1 types in front", "abc", 1, 127, {Ch("x"), kRet}, 1, "xabc"},
      {"full text: the last byte drops off", "abcde", 1, 5, {Ch("x"), kRet}, 1, "xabcd"},
      {"overwrite at maxLen lengthens and stays",
       "abcd",
       5,
       5,
       {kIns, Ch("x"), Ch("y"), kRet},
       1,
       "abcdy"},
      {"typing beyond the end fills blanks",
       "ab",
       3,
       127,
       {kRight, kRight, Ch("x"), kRet},
       1,
       "ab  x"},
      {"right arrow stops at maxLen", "a", 0, 3, {kRight, kRight, kRight, Ch("x"), kRet}, 1, "a x"},
      {"BS at position 1 does nothing", "abc", 1, 127, {kBs, kRet}, 1, "abc"},
      {"BS removes the byte before", "abc", 0, 127, {kBs, kRet}, 1, "ab"},
      {"BS beyond the end only moves", "ab", 5, 127, {kBs, kBs, kBs, kRet}, 1, "a"},
      {"BS after a kanji removes its second byte", "\x88\x9F", 0, 127, {kBs, kRet}, 1, "\x88"},
      {"DEL after the end does nothing", "abc", 0, 127, {kDel, kRet}, 1, "abc"},
      {"DEL on the last byte removes it", "abc", 3, 127, {kDel, kRet}, 1, "ab"},
      {"DEL inside closes the gap", "abc", 2, 127, {kDel, kRet}, 1, "ac"},
      {"up to the start, down to the end",
       "abc",
       0,
       127,
       {kUp, Ch("x"), kDown, Ch("y"), kRet},
       1,
       "xabcy"},
      {"CTRL+S left, CTRL+A start",
       "abc",
       0,
       127,
       {kCtrlS, kCtrlS, Ch("x"), kCtrlA, Ch("y"), kRet},
       1,
       "yaxbc"},
      {"INS twice is insert again", "ab", 1, 127, {kIns, kIns, Ch("x"), kRet}, 1, "xab"},
      {"overwrite replaces", "abc", 1, 127, {kIns, Ch("x"), Ch("y"), kRet}, 1, "xyc"},
      {"leading blanks typed are removed",
       "",
       0,
       127,
       {Ch(" "), Ch("\t"), Ch("l"), Ch("s"), Ch(" "), kRet},
       1,
       "ls"},
      {"a kanji from an input method is two bytes",
       "a",
       0,
       127,
       {Ch("\x88\x9F"), kRet},
       1,
       "a\x88\x9F"},
      {"7Fh and FCh are typed, FDh..FFh ignored",
       "",
       0,
       127,
       {Ch("\x7F"), Ch("\xFC"), Ch("\xFD\xFE\xFF"), kRet},
       1,
       "\x7F\xFC"},
      {"keys without text type nothing", "ab", 0, 127, {kRollUp, Ch("c"), kRet}, 1, "abc"},
      {"never longer than maxLen", "", 0, 3, {Ch("abcdef"), kRet}, 1, "abf"},
      {"a longer text is cut to maxLen", "abcdef", 0, 3, {kRet}, 1, "abc"},
      {"cursor past maxLen stands on maxLen", "abcdef", 200, 5, {Ch("x"), kRet}, 1, "abcdx"},
      {"maxLen 0 takes nothing", "abc", 0, 0, {Ch("xy"), kBs, kDel, kRight, kRet}, 1, ""},
      {"ESC keeps the text", "abc", 0, 127, {Ch("x"), kBs, kBs, kEsc}, 2, "abc"},
      {"HOME/CLR is ESC", "abc", 0, 127, {Ch("x"), kHomeClr}, 2, "abc"},
      {"CTRL+C keeps the text", "abc", 0, 127, {kUp, kDel, kCtrlC}, 0, "abc"},
  };
  for (const Case& c : cases) {
    Editor ed;
    Str255 text(c.text);
    EXPECT_EQ(ed.Run(text, c.cursor, c.max_len, c.keys), c.result) << c.what;
    EXPECT_EQ(text.str(), c.out) << c.what;
    // A key left over would mean that the editor ended before the last key of the script.
    EXPECT_TRUE(ed.keys.empty()) << c.what;
  }
}

TEST(LineEdit, ShowsTheWindowAndTheCursor) {
  Editor ed(5, 10);
  // The blank at the end counts while editing, so the text is four bytes long and cursor 0 starts
  // at position 5, in column 9.
  Str255 text = "abc ";
  ed.Run(text, 0, 20, {Ch("d"), kIns, kRet});
  ASSERT_EQ(ed.rec.shown.size(), 3u);
  // Start: after the blank, insert mode (half-height cursor); the window padded with blanks.
  EXPECT_EQ(ed.rec.shown[0].window, "abc       ");
  EXPECT_EQ(ed.rec.shown[0].cursor_col, 5 + 4);
  EXPECT_EQ(ed.rec.shown[0].shape, curHalf);
  EXPECT_EQ(ed.rec.shown[1].window, "abc d     ");
  EXPECT_EQ(ed.rec.shown[1].cursor_col, 5 + 5);
  EXPECT_EQ(ed.rec.shown[2].shape, curBlock);  // overwrite mode
  // On return the row is cleared.
  EXPECT_EQ(ed.pc.RowText(24), std::string(80, ' '));
}

TEST(LineEdit, WindowFollowsTheCursorOverALongText) {
  std::string long_text;
  // The letters repeat only every 26 bytes, so a window that is a few bytes off does not compare
  // equal.
  for (int i = 0; i < 100; ++i) long_text.push_back(static_cast<char>('A' + i % 26));
  Editor ed(2, 78);
  Str255 text(long_text);
  std::vector<KeyEvent> keys(90, kLeft);
  keys.push_back(kEsc);
  // Ninety steps left from byte 100 reach byte 10. The first window begins at byte 23, so it has
  // to move 13 bytes to the left, just enough to show byte 10 in its first column.
  EXPECT_EQ(ed.Run(text, 100, 127, keys), 2);
  ASSERT_EQ(ed.rec.shown.size(), 91u);
  EXPECT_EQ(ed.rec.shown.front().window, long_text.substr(22, 78));  // bytes 23..100
  EXPECT_EQ(ed.rec.shown.front().cursor_col, 2 + 77);                // the window's last column
  EXPECT_EQ(ed.rec.shown.back().window, long_text.substr(9, 78));    // bytes 10..87
  EXPECT_EQ(ed.rec.shown.back().cursor_col, 2);
}

TEST(LineEdit, WindowNearTheRightEdgeStaysOnTheRow) {
  // A window of 40 from column 75 would end at column 114, but only six columns are left on the
  // row. Digits 0 to 5 fit; a 6 drawn past the edge would land in column 1 of row 25.
  Editor ed(75, 40);
  Str255 text = "0123456789";
  ed.Run(text, 1, 60, {kEsc});
  ASSERT_EQ(ed.rec.shown.size(), 1u);
  EXPECT_EQ(ed.pc.RowText(24, 75, 6), "      ");  // cleared afterwards
  EXPECT_EQ(ed.pc.Char(1, 25), 0x20);
}

TEST(LineEdit, SetsTheEditorKeysAndLeavesThem) {
  Editor ed;
  // This binding is there to be lost: the editor loads its own key table and does not put the
  // earlier one back. A caller that wants its keys again has to save them before the call.
  ed.kb.SetEditKey(25, "UP");
  Str255 text = "x";
  ed.Run(text, 0, 127, {kRet});
  EditKeyTable now;
  ed.kb.SaveEditKeys(now);
  EXPECT_EQ(now, EditorKeys());
  EXPECT_EQ(ed.kb.GetEditKey(29).view(), "\x1b");
  EXPECT_EQ(ed.kb.GetEditKey(21).view(), "");
}

TEST(LineEdit, OtherCapacitiesTakeTheTextOnlyOnReturn) {
  Editor ed;
  Str127 cmd = "dir";
  // The x goes into the editor's working text only, so ESC leaves cmd at "dir" and the second call
  // starts from that.
  ed.keys.Push(Ch("x")).Push(kEsc);
  EXPECT_EQ(LineEdit(ed.pc.screen, ed.kb, 2, 24, 78, 0, 127, cmd), EditEnd::kCancelled);
  EXPECT_EQ(cmd.view(), "dir");
  ed.keys.Push(Ch(" ")).Push(Ch("/w")).Push(kRet);
  EXPECT_EQ(LineEdit(ed.pc.screen, ed.kb, 2, 24, 78, 0, 127, cmd), EditEnd::kAccepted);
  EXPECT_EQ(cmd.view(), "dir /w");
}

// Every key sets the cursor form again; a long session keeps what the GDC was sent to a bounded
// record, and the presenter still finds the form set last.
TEST(LineEdit, TenThousandKeysKeepTheGdcRecordFlat) {
  Editor ed;
  Str255 text = "abc";
  std::vector<KeyEvent> script;
  // Every third key is INS, which switches between the two cursor shapes. The moves cancel out
  // over six keys (left, right, right, left), so the cursor stays near the end of the text however
  // long the loop runs.
  for (int i = 0; i < 10000; ++i) script.push_back(i % 3 == 0 ? kIns : (i % 2 ? kLeft : kRight));
  script.push_back(kRet);
  ed.Run(text, 0, 127, script);
  EXPECT_LE(ed.pc.mem.gdc_writes.size(), GdcWrites::kKept);

  Pc98 once;
  // Setting the same form once on a new machine gives the bytes to expect. Equal bytes show that
  // the bounded record still holds the last form whole after thousands of earlier writes.
  once.screen.SetCursorForm(ed.pc.screen.CursorForm());
  std::array<std::uint8_t, 3> after_session{}, set_once{};
  ASSERT_TRUE(ed.pc.mem.gdc_writes.LastCursorForm(after_session));
  ASSERT_TRUE(once.mem.gdc_writes.LastCursorForm(set_once));
  EXPECT_EQ(after_session, set_once);
}

}  // namespace
}  // namespace qiv
