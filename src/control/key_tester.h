// The key tester (qiv98 --keys): shows what the system reads for each key pressed.
//
// For each key it shows the PC-98 scan code, the SHIFT and CTRL state and the key's name as the
// configuration's key binding lines write it, so that a user can see which line binds a key on
// their terminal. Two ESC presses in a row end it.
#pragma once

#include <cstdint>
#include <string>

#include "keyboard/keyboard.h"
#include "platform/terminal/terminal.h"
#include "screen/screen.h"

namespace qiv {

// The configuration's name of a scan code: ESC, RLUP, <--, A, + ...; F1..F10 for f·1..f·10 and
// F11..F20 for SHIFT+f·1..f·10, as the function-key lines number them; empty for none.
std::string ConfigKeyName(std::uint8_t scan);
// One line of the tester: code as two hex digits and "h", SHIFT, CTRL, the name.
std::string KeyTesterLine(std::uint8_t scan, std::uint8_t shift);

// Runs the tester on a started screen; takes the terminal and hands it back. Returns the exit
// status (0), or why the terminal cannot be taken.
StatusOr<int> RunKeyTester(Screen& screen, Keyboard& keyboard, Terminal& terminal);

}  // namespace qiv
