// The text-screen layer on the PC-98 text VRAM, the console and the text GDC.
#include "screen/screen.h"

#include <algorithm>
#include <string_view>

#include "textutil/counted_str.h"
#include "textutil/sjis.h"

namespace qiv {

namespace {

constexpr std::uint16_t kBlankWord = 0x0020;
constexpr std::string_view kEscLines20 = "\x1b[>3h";
constexpr std::string_view kEscLines25 = "\x1b[>3l";
constexpr std::string_view kEscKeyLineOn = "\x1b[>1l";
constexpr std::string_view kEscKeyLineOff = "\x1b[>1h";
constexpr std::string_view kEscGraph = "\x1b)3";
constexpr std::string_view kEscKanji = "\x1b)0";

constexpr std::uint8_t kGdcFifoEmpty = 0x04;
// Status reads before the command goes out anyway: a controller that never reports ready must
// not hang the program.
constexpr int kGdcWaitLimit = 0x10000;

// A word that is the right half of a double-width character.
constexpr bool IsRightHalf(std::uint16_t w) {
  return (w & 0xFF00) != 0 && (w & 0x0080) != 0;
}

// Word index of (col, row), or -1 for a position that has no cell on the screen.
int CellIndex(std::uint8_t col, std::uint8_t row) {
  if (col < 1 || col > 80 || row < 1) return -1;
  const int index = 80 * (row - 1) + (col - 1);
  return index < kVramWords ? index : -1;
}

void SendConsoleText(Console& console, std::string_view text) {
  for (char c : text) console.Output(static_cast<std::uint8_t>(c));
}

}  // namespace

void Screen::Start() {
  SetCursorForm(kStandardCursorForm);
  mode_at_start_ = ReadScreenMode();
  SetScreenMode(mode_at_start_);
}

void Screen::Exit() {
  SetScreenMode(mode_at_start_);
  SetCursorForm(kStandardCursorForm);
}

std::uint16_t Screen::ReadScreenMode() const {
  const Pc98Memory& mem = console_.memory();
  std::uint16_t mode = mem.work[kWaLines25] == 0 ? modeLines20 : modeLines25;
  mode |= mem.work[kWaKanjiMode] == 0 ? modeGraph : modeKanji;
  mode |= mem.work[kWaKeyLine] == 0 ? modeKeyLineOff : modeKeyLineOn;
  return mode;
}

void Screen::SetScreenMode(std::uint16_t mode) {
  current_mode_ = ReadScreenMode();
  const std::uint16_t lines = mode & 0x03;
  if (lines != (current_mode_ & 0x03)) {
    if (lines == modeLines20) SendConsoleText(console_, kEscLines20);
    if (lines == modeLines25) SendConsoleText(console_, kEscLines25);
  }
  const std::uint16_t key_line = mode & 0x30;
  if (key_line != (current_mode_ & 0x30)) {
    if (key_line == modeKeyLineOn) SendConsoleText(console_, kEscKeyLineOn);
    if (key_line == modeKeyLineOff) SendConsoleText(console_, kEscKeyLineOff);
  }
  const std::uint16_t kanji = mode & 0x0C;
  if (kanji != (current_mode_ & 0x0C)) {
    if (kanji == modeGraph) SendConsoleText(console_, kEscGraph);
    if (kanji == modeKanji) SendConsoleText(console_, kEscKanji);
  }
  screen_lines_ = static_cast<std::uint16_t>(console_.memory().work[kWaLastLine] + 1);
  screen_limits_ = static_cast<std::uint16_t>(((screen_lines_ - 1) << 8) | (ScreenColumns() - 1));
}

void Screen::SetAttribute(std::uint8_t attr) {
  console_.SetAttribute(static_cast<std::uint8_t>(attr ^ 0x01));
}

void Screen::SetCursorForm(std::uint16_t form) {
  for (int shift = 0; shift < 16; shift += 4) {
    const std::uint16_t nibble = static_cast<std::uint16_t>(0xF << shift);
    if ((form & nibble) != 0) {
      cursor_form_ = static_cast<std::uint16_t>((cursor_form_ & ~nibble) | (form & nibble));
    }
  }
  Pc98Memory& mem = console_.memory();
  // The three parameter bytes of the controller's cursor-form command: display-cursor bit and
  // lines per character row - 1; blink-rate low bits, steady bit and cursor top line; cursor
  // bottom line and blink-rate high bits.
  unsigned par1 = 0;
  unsigned par2 = 0;
  unsigned par3 = 0;
  switch (cursor_form_ & 0x000F) {
    case curShow:
      par1 |= 0x80;
      mem.work[kWaCursorShown] = 1;
      break;
    case curHide:
      mem.work[kWaCursorShown] = 0;
      break;
    default:
      break;
  }
  if ((cursor_form_ & 0x00F0) == curSteady) par2 |= 0x20;
  if ((cursor_form_ & 0x1000) != 0) par2 |= 0x80;
  par3 |= (cursor_form_ >> 13) & 0x07u;
  const bool lines20 = (ReadScreenMode() & 0x03) == modeLines20;
  // Cursor top line (second parameter byte) for block, half, quarter and underline shapes.
  unsigned top = 0;
  switch (cursor_form_ & 0x0F00) {
    case curHalf:
      top = lines20 ? 0x0A : 0x08;
      break;
    case curQuarter:
      top = lines20 ? 0x0F : 0x0C;
      break;
    case curUnderline:
      top = lines20 ? 0x12 : 0x0E;
      break;
    default:  // block and the shapes without a meaning start at the top line
      break;
  }
  par1 += lines20 ? 0x13 : 0x0F;
  par2 += top;
  par3 += lines20 ? 0x98 : 0x78;

  for (int i = 0; i < kGdcWaitLimit; ++i) {
    if ((console_.InPort(kGdcParamPort) & kGdcFifoEmpty) != 0) break;
  }
  console_.OutPort(kGdcCommandPort, kGdcCsrForm);
  console_.OutPort(kGdcParamPort, static_cast<std::uint8_t>(par1));
  console_.OutPort(kGdcParamPort, static_cast<std::uint8_t>(par2));
  console_.OutPort(kGdcParamPort, static_cast<std::uint8_t>(par3));
}

void Screen::SetCursorPos(std::uint8_t col, std::uint8_t row) {
  console_.SetCursor(static_cast<std::uint8_t>(col - 1), static_cast<std::uint8_t>(row - 1));
}

void Screen::PutCell(std::uint8_t col, std::uint8_t row, std::uint16_t code) {
  const int index = CellIndex(col, row);
  if (index < 0) return;
  Pc98Memory& mem = console_.memory();
  auto is_right_half = [&mem](int i) { return i < kVramWords && IsRightHalf(mem.vram_chars[i]); };
  auto put = [&mem](int i, std::uint16_t ch) {
    if (i >= kVramWords) return;
    mem.vram_chars[i] = ch;
    mem.vram_attrs[i] = mem.work[kWaAttribute];
  };

  if (IsJisLeadByte(static_cast<std::uint8_t>(code >> 8))) {
    code = SjisToJis(static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF));
  }

  // A write into the right half of a double-width character leaves its left half as a blank.
  if (col != 1 && is_right_half(index)) mem.vram_chars[index - 1] = kBlankWord;

  int next = index + 1;
  if (code < 0x100) {
    put(index, code);
  } else {
    const std::uint16_t j2 = code & 0xFF;
    const std::uint16_t b = static_cast<std::uint16_t>(((code >> 8) - 0x20) & 0xFF);
    if (b == 9 || b == 10) {
      put(index, static_cast<std::uint16_t>(b | (j2 << 8)));
    } else {
      put(index, static_cast<std::uint16_t>(b | (j2 << 8)));
      put(index + 1, static_cast<std::uint16_t>((b | 0x80) | (j2 << 8)));
      next = index + 2;
    }
  }
  // A right half left without its left half becomes a blank.
  if (is_right_half(next)) mem.vram_chars[next] = kBlankWord;
}

void Screen::WriteAt(std::uint8_t col, std::uint8_t row, std::string_view text) {
  std::size_t k = 0;
  int c = col;
  while (c <= 80 && k < text.size()) {
    const std::uint8_t b = ByteAt(text, k);
    const auto cell = static_cast<std::uint8_t>(c);
    if (k + 1 < text.size() && IsJisLeadByte(b)) {
      if (c < 80) {
        PutCell(cell, row, static_cast<std::uint16_t>((b << 8) | ByteAt(text, k + 1)));
        k += 2;
        c += 2;
      } else {
        // A double-width character would stick out past the right edge: a blank instead.
        PutCell(cell, row, kBlankWord);
        k += 1;
        c += 1;
      }
    } else {
      PutCell(cell, row, b);
      k += 1;
      c += 1;
    }
  }
  // The cursor goes after the last cell written; past the right edge it stays in column 80.
  SetCursorPos(static_cast<std::uint8_t>(std::min(c, 80)), row);
}

void Screen::ClearScreen() {
  console_.ClearScreen();
}

void Screen::ClearLine(std::uint8_t row) {
  // Row 0 and rows below the 25 on the screen have no line to clear.
  if (row < 1 || row > 25) return;
  console_.SetCursor(0, static_cast<std::uint8_t>(row - 1));
  console_.ClearCursorLine();
}

void Screen::ClearLines(std::uint8_t first, std::uint8_t last) {
  for (int row = first; row <= last; ++row) ClearLine(static_cast<std::uint8_t>(row));
}

void Screen::ClearRect(std::uint8_t left, std::uint8_t top, std::uint8_t right,
                       std::uint8_t bottom) {
  for (int col = left; col <= right; ++col) {
    for (int row = top; row <= bottom; ++row) {
      PutCell(static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row), kBlankWord);
    }
  }
}

void Screen::SaveScreen(ScreenImage& image) const {
  const Pc98Memory& mem = console_.memory();
  std::copy_n(mem.vram_chars.begin(), image.chars.size(), image.chars.begin());
  std::copy_n(mem.vram_attrs.begin(), image.attrs.size(), image.attrs.begin());
}

void Screen::RestoreScreen(const ScreenImage& image) {
  Pc98Memory& mem = console_.memory();
  std::copy(image.chars.begin(), image.chars.end(), mem.vram_chars.begin());
  std::copy(image.attrs.begin(), image.attrs.end(), mem.vram_attrs.begin());
}

}  // namespace qiv
