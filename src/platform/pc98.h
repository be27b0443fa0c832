// The PC-98 underneath the screen and keyboard layers, as plain memory and small interfaces.
//
// The text VRAM, the MS-DOS work area at segment 0060h, the key-definition tables and what the
// text GDC was sent are plain memory here: the screen and keyboard layers read and write them as
// the hardware would be, tests inspect them directly, and the terminal presenter shows them.
#pragma once

#include <array>
#include <cstddef>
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

// The text GDC's ports and the one command the screen layer sends it.
inline constexpr std::uint16_t kGdcParamPort = 0x60;    // parameters out, status in
inline constexpr std::uint16_t kGdcCommandPort = 0x62;  // commands
inline constexpr std::uint8_t kGdcCsrForm = 0x4B;       // CSRFORM: three parameter bytes follow

// One port write to the text GDC (ports 60h, 62h).
struct PortWrite {
  std::uint16_t port = 0;
  std::uint8_t value = 0;
};

// What was written to the text GDC: the last kKept writes, in order, and the parameters of the last
// complete cursor-form command (CSRFORM: 4Bh to port 62h, then three bytes to port 60h), which is
// what the presenter reads. Bounded, so that a long session of cursor changes keeps its size.
class GdcWrites {
 public:
  static constexpr std::size_t kKept = 16;

  void push_back(PortWrite w);
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // Write i of the ones kept, from the oldest.
  const PortWrite& operator[](std::size_t i) const { return ring_[(first_ + i) % kKept]; }
  // Forgets the writes kept; the last cursor form stays what the GDC was told.
  void clear() {
    count_ = 0;
    first_ = 0;
  }
  // The three parameter bytes of the last complete CSRFORM command; false when there was none.
  bool LastCursorForm(std::array<std::uint8_t, 3>& params) const {
    params = form_;
    return has_form_;
  }

 private:
  std::array<PortWrite, kKept> ring_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  int pending_ = -1;  // parameter bytes of a CSRFORM command being written; -1 when none
  std::array<std::uint8_t, 3> params_{};
  std::array<std::uint8_t, 3> form_{};
  bool has_form_ = false;
};

struct Pc98Memory {
  std::array<std::uint16_t, kVramWords> vram_chars{};  // segment A000h
  std::array<std::uint16_t, kVramWords> vram_attrs{};  // segment A200h
  std::array<std::uint8_t, 0x200> work{};              // segment 0060h, offsets 0..1FFh
  // Key-definition service (INT DCh CL=0Ch/0Dh): 20 function-key buffers of 16 bytes (keys 1..20)
  // and 11 editing-key buffers of 6 bytes (keys 21..31), each ended by 0 bytes.
  std::array<std::array<std::uint8_t, 16>, 20> fn_keys{};
  std::array<std::array<std::uint8_t, 6>, 11> edit_keys{};
  GdcWrites gdc_writes;
  // Console cursor, from 0.
  std::uint8_t cursor_col = 0;
  std::uint8_t cursor_row = 0;
};

// Shift bits of a key and of the keyboard's shift state (INT 18h function 02h).
inline constexpr std::uint8_t kShiftBit = 0x01;
inline constexpr std::uint8_t kCtrlBit = 0x10;

// The PC-98 scan codes the system names. The character keys run from 01h to 33h in the order of
// the keyboard (1 2 3 ... on the top row); the numeric pad from 40h to 50h.
enum ScanCode : std::uint8_t {
  kScanEsc = 0x00,
  kScanBs = 0x0E,
  kScanTab = 0x0F,
  kScanRet = 0x1C,
  kScanSpace = 0x34,
  kScanXfer = 0x35,
  kScanRollUp = 0x36,
  kScanRollDown = 0x37,
  kScanIns = 0x38,
  kScanDel = 0x39,
  kScanUp = 0x3A,
  kScanLeft = 0x3B,
  kScanRight = 0x3C,
  kScanDown = 0x3D,
  kScanHomeClr = 0x3E,
  kScanHelp = 0x3F,
  kScanNfer = 0x51,
  kScanF1 = 0x62,  // f·1..f·10: 62h..6Bh
  kScanF10 = 0x6B,
  kScanShiftF1 = 0x82,  // SHIFT+f·1..f·10: 82h..8Bh
  kScanShiftF10 = 0x8B,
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
