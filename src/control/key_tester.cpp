/*
 * Shows each key press as a line of text until ESC comes twice running. RunKeyTester sets up the
 * screen, takes the terminal, then loops: it reads a key, has KeyTesterLine format it with the
 * name from ConfigKeyName, and redraws the last-key row and a list with the newest key on top.
 * Only after the loop does it hand the terminal back and restore the screen mode.
 */
#include "control/key_tester.h"

#include <cstdio>
#include <deque>

#include "config/config.h"

namespace qiv {
namespace {

constexpr std::uint8_t kPlain = kWhiteAttribute;
constexpr std::uint8_t kTitle = kCyanAttribute;

constexpr std::uint8_t kTitleRow = 1;
constexpr std::uint8_t kLastRow = 3;
constexpr std::uint8_t kHeadRow = 5;
constexpr std::uint8_t kFirstListRow = 6;

void DrawRow(Screen& screen, std::uint8_t row, std::uint8_t attr, std::string_view text) {
  screen.ClearLine(row);
  screen.SetAttribute(attr);
  screen.WriteAt(1, row, text);
  screen.SetAttribute(kPlain);
}

}  // namespace

std::string ConfigKeyName(std::uint8_t scan) {
  if (scan >= kScanF1 && scan <= kScanF10) return "F" + std::to_string(scan - kScanF1 + 1);
  // SHIFT with a function key continues the numbering: SHIFT+F1 gives 0 + 11, so F11, and
  // SHIFT+F10 gives F20.
  if (scan >= kScanShiftF1 && scan <= kScanShiftF10) {
    return "F" + std::to_string(scan - kScanShiftF1 + 11);
  }
  return std::string(KeyNameOf(scan));
}

std::string KeyTesterLine(std::uint8_t scan, std::uint8_t shift) {
  char code[8];
  std::snprintf(code, sizeof(code), "%02Xh", scan);
  std::string line = code;
  // Both choices have the same width, here 8 characters and 6 for CTRL, so the name stays in
  // column 20 under NAME in the heading.
  line += (shift & kShiftBit) ? "   SHIFT" : "   -    ";
  line += (shift & kCtrlBit) ? "  CTRL" : "  -   ";
  line += "   ";
  line += ConfigKeyName(scan);
  return line;
}

StatusOr<int> RunKeyTester(Screen& screen, Keyboard& keyboard, Terminal& terminal) {
  screen.SetScreenMode(modeLines25 | modeKeyLineOff);
  screen.SetCursorForm(curHide);
  screen.SetAttribute(kPlain);
  screen.ClearScreen();
  if (Status s = terminal.Take(); !s.ok()) return s;
  DrawRow(screen, kTitleRow, kTitle, "qiv98 key test: press keys, ESC twice to end");
  DrawRow(screen, kHeadRow, kPlain, "CODE  SHIFT  CTRL   NAME");

  // Rows from kFirstListRow to the bottom, both included: 25 lines give 25 - 6 + 1 = 20.
  const int list_rows = screen.ScreenLines() - kFirstListRow + 1;
  std::deque<std::string> list;  // newest first
  bool esc_before = false;
  for (;;) {
    const std::uint8_t scan = keyboard.ReadKeyCode();
    const std::uint8_t shift = keyboard.ReadShiftState();
    if (scan == kScanEsc && esc_before) break;
    // Any other key clears the flag, so the two ESC presses must be adjacent. The first is listed
    // like other keys; the second ends the loop undrawn.
    esc_before = scan == kScanEsc;
    const std::string line = KeyTesterLine(scan, shift);
    DrawRow(screen, kLastRow, kTitle, "Last key: " + line);
    list.push_front(line);
    if (static_cast<int>(list.size()) > list_rows) list.pop_back();
    for (int i = 0; i < list_rows; ++i) {
      const std::uint8_t row = static_cast<std::uint8_t>(kFirstListRow + i);
      DrawRow(screen, row, kPlain,
              static_cast<std::size_t>(i) < list.size() ? list[static_cast<std::size_t>(i)] : "");
    }
  }

  screen.ClearScreen();
  terminal.HandBack();
  screen.SetScreenMode(screen.ModeAtStart());
  screen.SetCursorForm(curShow);
  return 0;
}

}  // namespace qiv
