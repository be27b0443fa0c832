// The PC-98 underneath the screen and keyboard layers, as plain memory and small interfaces.
//
// The text VRAM, the MS-DOS work area at segment 0060h, the key-definition tables and what the
// text GDC was sent are plain memory here: the screen and keyboard layers read and write them as
// the hardware would be, tests inspect them directly, and the terminal presenter shows them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qiv {

inline constexpr int kVramWords = 4096;

// Work-area offsets (segment 0060h) that the screen layer uses.
inline constexpr int kWaKanjiMode = 0x008A;    // 0 = graph mode, other = kanji mode
inline constexpr int kWaKeyLine = 0x0111;      // 0 = function-key line hidden
inline constexpr int kWaLastLine = 0x0112;     // last usable text line, from 0
inline constexpr int kWaLines25 = 0x0113;      // 0 = 20-line screen
inline constexpr int kWaCursorShown = 0x011B;  // cursor shown (1) or hidden (0)
inline constexpr int kWaAttribute = 0x011D;    // console's current attribute, hardware form

// One port write to the text GDC (ports 60h, 62h).
struct PortWrite {
  std::uint16_t port = 0;
  std::uint8_t value = 0;
};

struct Pc98Memory {
  std::array<std::uint16_t, kVramWords> vram_chars{};  // segment A000h
  std::array<std::uint16_t, kVramWords> vram_attrs{};  // segment A200h
  std::array<std::uint8_t, 0x200> work{};              // segment 0060h, offsets 0..1FFh
  // Key-definition service (INT DCh CL=0Ch/0Dh): 20 function-key buffers of 16 bytes (keys 1..20)
  // and 11 editing-key buffers of 6 bytes (keys 21..31), each ended by 0 bytes.
  std::array<std::array<std::uint8_t, 16>, 20> fn_keys{};
  std::array<std::array<std::uint8_t, 6>, 11> edit_keys{};
  // Everything written to the GDC ports, in order.
  std::vector<PortWrite> gdc_writes;
  // Console cursor, from 0.
  std::uint8_t cursor_col = 0;
  std::uint8_t cursor_row = 0;
};

// One key from the PC-98 keyboard: its scan code and shift bits (bit 0 SHIFT, bit 4 CTRL), and
// for console input the bytes it types (Shift-JIS for a character; empty for a key that is no
// character: the editing and function keys type their key-definition texts instead).
struct KeyEvent {
  std::uint8_t scan = 0;
  std::uint8_t shift = 0;
  std::string chars;
  bool is_key = true;  // false for a character that has no PC-98 key (kanji from an input method)
};

// The keyboard buffer.
class KeySource {
 public:
  virtual ~KeySource() = default;
  // Waits for a key and takes it out of the buffer.
  virtual KeyEvent WaitKey() = 0;
  // Whether another key waits in the buffer (does not wait, does not take it out).
  virtual bool KeyWaiting() = 0;
};

}  // namespace qiv
