// Terminal input bytes to PC-98 key events.
//
// Fed the bytes the terminal sends and the time they came, it yields the keys of the PC-98
// keyboard they stand for: printing characters by the JIS layout of the PC-98 keyboard (a
// character typed with SHIFT sets SHIFT), control characters, the xterm cursor, editing and
// function-key sequences with their modifier forms (CSI 1;m X, CSI n;m ~), and other characters
// as Shift-JIS bytes that are no key. An ESC with nothing after it within the escape delay (25 ms,
// or ESCDELAY milliseconds as ncurses programs take it) is the ESC key. Every input has a defined
// result: an unknown or broken sequence is dropped, a byte that is not UTF-8 passes as it is, and
// the decoder is never left waiting for more than the escape delay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc98.h"

namespace qiv {

// The escape delay in milliseconds that an ESCDELAY value asks for (null: unset): a whole number
// from 0 to 10000, else the default of 25.
std::int64_t EscDelayMs(const char* escdelay);

class KeyDecoder {
 public:
  static constexpr std::int64_t kEscTimeoutMs = 25;

  explicit KeyDecoder(std::int64_t esc_delay_ms = kEscTimeoutMs) : esc_delay_(esc_delay_ms) {}

  // Decodes bytes that came at now_ms (a monotonic clock in milliseconds) and appends the
  // finished keys to out.
  void Feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out);
  // Finishes a sequence that has waited the escape delay or longer by now_ms.
  void Tick(std::int64_t now_ms, std::vector<KeyEvent>& out);
  // When Tick has to be called at the latest, or nothing while no sequence is pending.
  std::optional<std::int64_t> Deadline() const;
  bool pending() const { return state_ != State::kGround; }

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kSkip, kUtf8 };

  void Byte(std::uint8_t b, std::int64_t now_ms, std::vector<KeyEvent>& out);
  void Ground(std::uint8_t b, std::int64_t now_ms, std::vector<KeyEvent>& out);
  void Sequence(std::uint8_t b, std::int64_t now_ms, std::vector<KeyEvent>& out);
  void Utf8(std::uint8_t b, std::int64_t now_ms, std::vector<KeyEvent>& out);
  void Flush(std::vector<KeyEvent>& out);

  std::int64_t esc_delay_;
  State state_ = State::kGround;
  std::string seq_;  // the bytes of the pending sequence
  std::int64_t since_ = 0;
  int utf8_need_ = 0;  // continuation bytes still to come
};

// The key event of one printable ASCII character (20h..7Eh).
KeyEvent PrintableKey(char c);

}  // namespace qiv
