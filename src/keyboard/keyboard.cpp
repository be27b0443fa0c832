// Keyboard input by scan code, console characters, and the key-definition texts.
#include "keyboard/keyboard.h"

#include <array>
#include <cstddef>

namespace qiv {

namespace {

constexpr int kFirstEditKey = 21;
constexpr int kShiftHomeClrKey = 31;

// Scan codes of the SHIFT and CTRL forms of HOME/CLR and NFER, and the keys they belong to.
constexpr std::uint8_t FoldScan(std::uint8_t scan) {
  switch (scan) {
    case 0xAE:  // SHIFT+HOME/CLR
      return kScanHomeClr;
    case 0xA1:  // SHIFT+NFER
    case 0xB1:  // CTRL+NFER
      return kScanNfer;
    default:
      return scan;
  }
}

// What the printing keys 00h..34h type, plain and with SHIFT (the keyboard BIOS tables); 0 for a
// key that types no character here.
constexpr std::array<char, 0x35> kPlainChars = {
    0,   '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '^', '\\', 0,   0,    // 00h
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '@', '[', 0,   'a',  's', 'd',  // 10h
    'f', 'g', 'h', 'j', 'k', 'l', ';', ':', ']', 'z', 'x', 'c', 'v', 'b',  'n', 'm',  // 20h
    ',', '.', '/', 0,   ' '};
constexpr std::array<char, 0x35> kShiftChars = {
    0,   '!', '"', '#', '$', '%', '&', '\'', '(', ')', 0,   '=', '`', '|', 0,   0,    // 00h
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I',  'O', 'P', '~', '{', 0,   'A', 'S', 'D',  // 10h
    'F', 'G', 'H', 'J', 'K', 'L', '+', '*',  '}', 'Z', 'X', 'C', 'V', 'B', 'N', 'M',  // 20h
    '<', '>', '?', '_', ' '};

// The text of a key-definition buffer: the bytes before its first 0 byte.
template <std::size_t N>
std::string_view BufferText(const std::array<std::uint8_t, N>& buf) {
  std::size_t n = 0;
  while (n < N && buf[n] != 0) ++n;
  return std::string_view(reinterpret_cast<const char*>(buf.data()), n);
}

// Stores at most N-1 bytes of text and fills the rest with 0 bytes, so that a 0 byte always
// follows the text.
template <std::size_t N>
void SetBuffer(std::array<std::uint8_t, N>& buf, std::string_view text) {
  buf.fill(0);
  for (std::size_t i = 0; i < text.size() && i + 1 < N; ++i) {
    buf[i] = static_cast<std::uint8_t>(text[i]);
  }
}

}  // namespace

std::uint8_t Keyboard::ReadKeyCode() {
  pending_.clear();  // console bytes typed before are given up with the keys typed ahead
  bool have = false;
  std::uint8_t code = 0;
  for (;;) {
    KeyEvent e = keys_.WaitKey();
    if (e.is_key) {  // a character without a key has no scan code to report
      code = FoldScan(e.scan);
      shift_ = e.shift;
      have = true;
    }
    if (have && !keys_.KeyWaiting()) return code;
  }
}

std::uint8_t Keyboard::ReadConsoleChar() {
  while (pending_.empty()) {
    KeyEvent e = keys_.WaitKey();
    if (!e.is_key) {
      pending_ = e.chars;
      continue;
    }
    const std::uint8_t scan = FoldScan(e.scan);
    const bool shifted = (e.shift & kShiftBit) != 0;
    const bool ctrl = (e.shift & kCtrlBit) != 0;
    const bool letter =
        scan < kPlainChars.size() && kPlainChars[scan] >= 'a' && kPlainChars[scan] <= 'z';
    if (ctrl && letter) {
      pending_.push_back(static_cast<char>(kPlainChars[scan] - 'a' + 1));
    } else if (!e.chars.empty()) {
      pending_ = e.chars;
    } else if (scan == kScanEsc) {
      pending_.assign(1, '\x1b');
    } else if (scan == kScanBs) {
      pending_.assign(1, '\x08');
    } else if (scan == kScanTab) {
      pending_.assign(1, '\x09');
    } else if (scan == kScanRet) {
      pending_.assign(1, '\x0d');
    } else if (scan >= kScanRollUp && scan <= kScanHelp) {
      const int n = (scan == kScanHomeClr && shifted) ? kShiftHomeClrKey
                                                      : kFirstEditKey + (scan - kScanRollUp);
      pending_ = GetEditKey(n).view();
    } else if (scan >= kScanF1 && scan <= kScanF10) {
      pending_ = GetFunctionKey((shifted ? 11 : 1) + (scan - kScanF1)).view();
    } else if (scan >= kScanShiftF1 && scan <= kScanShiftF10) {
      pending_ = GetFunctionKey(11 + (scan - kScanShiftF1)).view();
    } else if (scan < kPlainChars.size()) {
      const char c = shifted ? kShiftChars[scan] : kPlainChars[scan];
      if (c != 0) pending_.push_back(c);
    }
    // Any other key types nothing; wait for the next one.
  }
  const auto b = static_cast<std::uint8_t>(pending_.front());
  pending_.erase(0, 1);
  return b;
}

Str6 Keyboard::GetEditKey(int n) const {
  if (n < 21 || n > 31) return {};
  return Str6(BufferText(mem_.edit_keys[static_cast<std::size_t>(n - 21)]));
}

void Keyboard::SetEditKey(int n, std::string_view text) {
  if (n < 21 || n > 31) return;
  SetBuffer(mem_.edit_keys[static_cast<std::size_t>(n - 21)], text);
}

void Keyboard::SaveEditKeys(EditKeyTable& table) const {
  for (int n = 21; n <= 31; ++n) table[static_cast<std::size_t>(n - 21)] = GetEditKey(n);
}

void Keyboard::SetEditKeys(const EditKeyTable& table) {
  for (int n = 21; n <= 31; ++n) SetEditKey(n, table[static_cast<std::size_t>(n - 21)]);
}

Str16 Keyboard::GetFunctionKey(int n) const {
  if (n < 1 || n > 20) return {};
  return Str16(BufferText(mem_.fn_keys[static_cast<std::size_t>(n - 1)]));
}

void Keyboard::SetFunctionKey(int n, std::string_view text) {
  if (n < 1 || n > 20) return;
  SetBuffer(mem_.fn_keys[static_cast<std::size_t>(n - 1)], text);
}

void Keyboard::SaveFunctionKeys(FunctionKeyTable& table) const {
  for (int n = 1; n <= 20; ++n) table[static_cast<std::size_t>(n - 1)] = GetFunctionKey(n);
}

void Keyboard::SetFunctionKeys(const FunctionKeyTable& table) {
  for (int n = 1; n <= 20; ++n) SetFunctionKey(n, table[static_cast<std::size_t>(n - 1)]);
}

}  // namespace qiv
