// The text-screen layer: the only code that touches the display.
//
// It writes characters into the PC-98 text VRAM (Shift-JIS converted to JIS, double-width
// characters repaired when a write cuts them) and leaves attribute, cursor, clearing, screen
// lines, function-key line and kanji mode to the console (platform/console.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/console.h"

namespace qiv {

// Mode word fields.
enum : std::uint16_t {
  modeLines20 = 1,
  modeLines25 = 2,
  modeGraph = 4,
  modeKanji = 8,
  modeKeyLineOn = 0x10,
  modeKeyLineOff = 0x20,
};
// Cursor form word nibbles.
enum : std::uint16_t {
  curShow = 1,
  curHide = 2,
  curBlink = 0x10,
  curSteady = 0x20,
  curBlock = 0x100,
  curHalf = 0x200,
  curQuarter = 0x400,
  curUnderline = 0x800,
};
inline constexpr std::uint16_t kStandardCursorForm = 0x6111;
// Text attributes in the form callers pass to SetAttribute: the PC-98 attribute with bit 0
// inverted (0 = shown); the colour in bits 5 to 7 (20h blue, 40h red, 80h green), 08h underline,
// 04h reverse, 02h blink.
// Plain white: every drawing operation sets it again when done.
inline constexpr std::uint8_t kWhiteAttribute = 0xE0;
inline constexpr std::uint8_t kCyanAttribute = 0xA0;

// A copy of the text screen: character words 0..3839 then attribute words 0..3839.
struct ScreenImage {
  std::array<std::uint16_t, 3840> chars{};
  std::array<std::uint16_t, 3840> attrs{};
};

class Screen {
 public:
  explicit Screen(Console& console) : console_(console) {}

  // The layer's start: standard cursor form, ModeAtStart, the layout values filled.
  void Start();
  // The layer's exit step: SetScreenMode(ModeAtStart), SetCursorForm(StandardCursorForm).
  void Exit();

  void SetScreenMode(std::uint16_t mode);
  std::uint16_t ReadScreenMode() const;
  void SetAttribute(std::uint8_t attr);  // system form (bit 0 inverted)
  void SetCursorForm(std::uint16_t form);
  void SetCursorPos(std::uint8_t col, std::uint8_t row);
  void PutCell(std::uint8_t col, std::uint8_t row, std::uint16_t code);
  void WriteAt(std::uint8_t col, std::uint8_t row, std::string_view text);
  void ClearScreen();
  void ClearLine(std::uint8_t row);
  void ClearLines(std::uint8_t first, std::uint8_t last);
  void ClearRect(std::uint8_t left, std::uint8_t top, std::uint8_t right, std::uint8_t bottom);
  void SaveScreen(ScreenImage& image) const;
  void RestoreScreen(const ScreenImage& image);

  std::uint16_t ScreenLines() const { return screen_lines_; }
  std::uint16_t ScreenColumns() const { return 80; }
  std::uint16_t ScreenLimits() const { return screen_limits_; }
  std::uint16_t ModeAtStart() const { return mode_at_start_; }
  std::uint16_t CurrentMode() const { return current_mode_; }
  std::uint16_t CursorForm() const { return cursor_form_; }
  Console& console() { return console_; }

 private:
  Console& console_;
  std::uint16_t screen_lines_ = 25;
  std::uint16_t screen_limits_ = (24 << 8) | 79;
  std::uint16_t mode_at_start_ = 0;
  std::uint16_t current_mode_ = 0;
  std::uint16_t cursor_form_ = 0;
};

}  // namespace qiv
