// Fuzzes the terminal key decoder: arbitrary bytes arriving in arbitrary pieces at arbitrary
// times, with an arbitrary escape delay. Every piece must leave the decoder in a defined state:
// never waiting past its deadline, and with nothing pending once the delay has passed.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int64_t delay = data[0] % 64;
  qiv::KeyDecoder d(delay);
  std::vector<qiv::KeyEvent> out;
  std::int64_t now = 1000;
  // Then pieces: a byte of time step (ms), a byte of length, that many bytes.
  std::size_t i = 1;
  while (i + 2 <= size) {
    now += data[i] % 100;
    const std::size_t len = std::min<std::size_t>(data[i + 1] % 32, size - i - 2);
    if ((data[i] & 0x80) != 0) d.Tick(now, out);
    d.Feed(std::string_view(reinterpret_cast<const char*>(data) + i + 2, len), now, out);
    if (auto deadline = d.Deadline()) {
      if (*deadline < now - 100 || *deadline > now + delay) __builtin_trap();
      if (!d.pending()) __builtin_trap();
    } else if (d.pending()) {
      __builtin_trap();
    }
    i += 2 + len;
  }
  d.Tick(now + delay, out);
  if (d.pending() || d.Deadline().has_value()) __builtin_trap();
  for (const qiv::KeyEvent& e : out) {
    if (e.is_key && e.chars.size() > 16) __builtin_trap();
  }
  return 0;
}
