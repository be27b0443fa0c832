// A State over in-memory platform pieces, for the control tests.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "control/state.h"
#include "platform/console.h"
#include "platform/errors.h"
#include "platform/memory_dos.h"

namespace qiv::testing {

// A keyboard buffer fed by the test; an empty buffer ends the run like a quit.
class ScriptedKeys : public KeySource {
 public:
  void Push(std::uint8_t scan, std::uint8_t shift = 0) { q_.push_back(KeyEvent{scan, shift, {}}); }
  KeyEvent WaitKey() override {
    if (q_.empty()) throw ProgramExit{99};
    KeyEvent e = q_.front();
    q_.pop_front();
    return e;
  }
  bool KeyWaiting() override { return false; }  // one key at a time: no drain between them

 private:
  std::deque<KeyEvent> q_;
};

struct Fixture {
  Fixture()
      : console(mem), screen(console), keyboard(keys, mem), st(dos, screen, keyboard, nullptr) {
    dos.AddDrive('A');
    dos.SetCurrent("A:\\");
  }
  MemoryDos dos;
  Pc98Memory mem;
  Console console;
  Screen screen;
  ScriptedKeys keys;
  Keyboard keyboard;
  State st;
};

}  // namespace qiv::testing
