// A scripted keyboard buffer: keys given in advance, taken in order.
//
// Tests and scripted runs fill it before the code under test reads it. When the script has run
// out, WaitKey does not wait (nothing could ever arrive): it ends the run by throwing
// KeysExhausted, a ProgramExit with code 0, so the run's exit steps still take place and a test
// cannot hang.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors.h"
#include "platform/pc98.h"

namespace qiv {

// Thrown by QueueKeys::WaitKey when no key is left.
struct KeysExhausted : ProgramExit {};

class QueueKeys : public KeySource {
 public:
  QueueKeys() = default;

  // A PC-98 key by scan code and shift bits; chars are the bytes it types (empty for a key that
  // types none of its own, such as the editing and function keys).
  static KeyEvent Key(std::uint8_t scan, std::uint8_t shift = 0, std::string chars = {}) {
    return KeyEvent{scan, shift, std::move(chars), true};
  }
  // A character with no PC-98 key (kanji from an input method): Shift-JIS bytes only.
  static KeyEvent Chars(std::string sjis) { return KeyEvent{0, 0, std::move(sjis), false}; }

  QueueKeys& Push(KeyEvent e) {
    queue_.push_back(std::move(e));
    return *this;
  }
  QueueKeys& Push(std::uint8_t scan, std::uint8_t shift = 0, std::string chars = {}) {
    return Push(Key(scan, shift, std::move(chars)));
  }
  // Each byte of the text as a character of its own (for console input).
  QueueKeys& PushText(std::string_view text) {
    for (char c : text) Push(Chars(std::string(1, c)));
    return *this;
  }

  KeyEvent WaitKey() override {
    if (on_wait) on_wait();
    if (queue_.empty()) throw KeysExhausted{};
    KeyEvent e = std::move(queue_.front());
    queue_.pop_front();
    ++taken_;
    return e;
  }
  bool KeyWaiting() override { return typed_ahead_ && !queue_.empty(); }
  // Whether the keys count as typed ahead (all in the buffer at once, so that a reader that
  // drains the buffer takes only the last), or as typed one by one, each after the program has
  // taken the one before.
  void set_typed_ahead(bool on) { typed_ahead_ = on; }

  std::size_t size() const { return queue_.size(); }
  bool empty() const { return queue_.empty(); }
  // How many keys have been taken out so far.
  std::size_t taken() const { return taken_; }

  // Called each time a key is asked for, before one is taken (a test looks at the screen then).
  std::function<void()> on_wait;

 private:
  std::deque<KeyEvent> queue_;
  std::size_t taken_ = 0;
  bool typed_ahead_ = true;
};

}  // namespace qiv
