#include "platform/terminal/key_decoder.h"

#include <array>

#include "platform/encoding.h"
#include "textutil/utf8.h"

namespace qiv {
namespace {

constexpr std::size_t kMaxSequence = 32;  // longer escape sequences are dropped

struct KeyOf {
  std::uint8_t scan = 0xFF;  // FFh: no key
  std::uint8_t shift = 0;
};

// The PC-98 key of each printable ASCII character (JIS layout of the keyboard BIOS tables).
constexpr std::array<KeyOf, 128> MakeAsciiTable() {
  std::array<KeyOf, 128> t{};
  auto put = [&t](const char* chars, std::uint8_t first, std::uint8_t shift) {
    for (std::uint8_t i = 0; chars[i] != 0; ++i) {
      t[static_cast<std::uint8_t>(chars[i])] = KeyOf{static_cast<std::uint8_t>(first + i), shift};
    }
  };
  put("1234567890-^\\", 0x01, 0);
  put("!\"#$%&'()", 0x01, kShiftBit);
  put("=`|", 0x0B, kShiftBit);
  put("qwertyuiop@[", 0x10, 0);
  put("QWERTYUIOP~{", 0x10, kShiftBit);
  put("asdfghjkl;:]", 0x1D, 0);
  put("ASDFGHJKL+*}", 0x1D, kShiftBit);
  put("zxcvbnm,./", 0x29, 0);
  put("ZXCVBNM<>?_", 0x29, kShiftBit);
  t[' '] = KeyOf{kScanSpace, 0};
  return t;
}
constexpr std::array<KeyOf, 128> kAscii = MakeAsciiTable();

KeyEvent Key(std::uint8_t scan, std::uint8_t shift, std::string chars = {}) {
  return KeyEvent{scan, shift, std::move(chars), true};
}

KeyEvent RawByte(std::uint8_t b) {
  return KeyEvent{0, 0, std::string(1, static_cast<char>(b)), false};
}

// A control character (00h..1Fh, 7Fh) other than ESC.
KeyEvent ControlKey(std::uint8_t b) {
  const std::string self(1, static_cast<char>(b));
  switch (b) {
    case 0x08:
    case 0x7F:
      return Key(kScanBs, 0, "\x08");
    case 0x09:
      return Key(kScanTab, 0, self);
    case 0x0D:
      return Key(kScanRet, 0, self);
    default:
      break;
  }
  // Ctrl with a letter or with one of @ \ ] ^ _ : that key with CTRL.
  const KeyOf k = kAscii[static_cast<std::uint8_t>((b + 0x40) | (b >= 1 && b <= 0x1A ? 0x20 : 0))];
  return Key(k.scan, kCtrlBit, self);
}

// xterm modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl, 8 meta).
std::uint8_t ModifierBits(int m) {
  if (m < 2) return 0;
  const int bits = m - 1;
  return static_cast<std::uint8_t>(((bits & 1) ? kShiftBit : 0) | ((bits & 4) ? kCtrlBit : 0));
}

// Function key n (1..20 as the terminal counts them: F13..F20 are SHIFT+F1..F8) with modifiers.
std::optional<KeyEvent> FunctionKey(int n, std::uint8_t mods) {
  if (n >= 13 && n <= 22) {
    n -= 12;
    mods |= kShiftBit;
  }
  if (n == 11) return Key(kScanXfer, mods);
  if (n == 12) return Key(kScanNfer, mods);
  if (n < 1 || n > 10) return std::nullopt;
  const std::uint8_t base = (mods & kShiftBit) ? kScanShiftF1 : kScanF1;
  return Key(static_cast<std::uint8_t>(base + n - 1), mods);
}

// Letters that end the cursor and function-key sequences of both CSI and SS3.
std::optional<KeyEvent> LetterKey(char final, std::uint8_t mods) {
  switch (final) {
    case 'A':
      return Key(kScanUp, mods);
    case 'B':
      return Key(kScanDown, mods);
    case 'C':
      return Key(kScanRight, mods);
    case 'D':
      return Key(kScanLeft, mods);
    case 'H':
      return Key(kScanHomeClr, mods);
    case 'F':
      return Key(kScanHelp, mods);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return FunctionKey(final - 'P' + 1, mods);
    case 'Z':
      return Key(kScanTab, static_cast<std::uint8_t>(mods | kShiftBit), "\t");
    default:
      return std::nullopt;
  }
}

// Numeric parameters of a sequence body ("1;5"); empty ones are 0. False for private forms.
bool ParseParams(std::string_view body, std::array<int, 4>& p, int& count) {
  p = {0, 0, 0, 0};
  count = 0;
  if (!body.empty() && (body[0] < '0' || body[0] > ';')) return false;
  int cur = 0;
  bool any = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      cur = cur * 10 + (c - '0');
      if (cur > 9999) cur = 9999;
      any = true;
    } else if (c == ';') {
      if (count < 4) p[static_cast<std::size_t>(count)] = cur;
      ++count;
      cur = 0;
      any = true;
    } else {
      return false;  // intermediate bytes: not a key
    }
  }
  if (any) {
    if (count < 4) p[static_cast<std::size_t>(count)] = cur;
    ++count;
  }
  return true;
}

std::optional<KeyEvent> DecodeCsi(std::string_view seq) {
  const char final = seq.back();
  const std::string_view body = seq.substr(2, seq.size() - 3);
  if (body == "[") {  // the Linux console's F1..F5: ESC [ [ A..E
    if (final >= 'A' && final <= 'E') return FunctionKey(final - 'A' + 1, 0);
    return std::nullopt;
  }
  std::array<int, 4> p{};
  int count = 0;
  if (!ParseParams(body, p, count)) return std::nullopt;
  const std::uint8_t mods = ModifierBits(count >= 2 ? p[1] : 0);
  if (final != '~') return LetterKey(final, mods);
  switch (p[0]) {
    case 1:
    case 7:
      return Key(kScanHomeClr, mods);
    case 2:
      return Key(kScanIns, mods);
    case 3:
      return Key(kScanDel, mods);
    case 4:
    case 8:
      return Key(kScanHelp, mods);
    case 5:
      return Key(kScanRollDown, mods);  // Page Up
    case 6:
      return Key(kScanRollUp, mods);  // Page Down
    default:
      break;
  }
  // F1..F20 in the VT220 numbering, with its gaps.
  constexpr std::array<int, 20> kFnCodes = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                            23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
  for (std::size_t i = 0; i < kFnCodes.size(); ++i) {
    if (kFnCodes[i] == p[0]) return FunctionKey(static_cast<int>(i) + 1, mods);
  }
  return std::nullopt;
}

std::optional<KeyEvent> DecodeSs3(std::string_view seq) {
  const char final = seq.back();
  std::array<int, 4> p{};
  int count = 0;
  if (!ParseParams(seq.substr(2, seq.size() - 3), p, count)) return std::nullopt;
  // ESC O 2 P and the like carry the modifier as the only parameter.
  const std::uint8_t mods = ModifierBits(count >= 2 ? p[1] : p[0]);
  if (auto k = LetterKey(final, mods)) return k;
  // The numeric pad in application mode.
  struct Pad {
    char final;
    std::uint8_t scan;
    char ch;
  };
  constexpr Pad kPad[] = {{'p', 0x4E, '0'}, {'q', 0x4A, '1'}, {'r', 0x4B, '2'}, {'s', 0x4C, '3'},
                          {'t', 0x46, '4'}, {'u', 0x47, '5'}, {'v', 0x48, '6'}, {'w', 0x42, '7'},
                          {'x', 0x43, '8'}, {'y', 0x44, '9'}, {'m', 0x40, '-'}, {'o', 0x41, '/'},
                          {'j', 0x45, '*'}, {'k', 0x49, '+'}, {'X', 0x4D, '='}, {'l', 0x4F, ','},
                          {'n', 0x50, '.'}};
  for (const Pad& pad : kPad) {
    if (pad.final == final) return Key(pad.scan, mods, std::string(1, pad.ch));
  }
  if (final == 'M') return Key(kScanRet, mods, "\r");  // keypad Enter
  return std::nullopt;
}

}  // namespace

std::int64_t EscDelayMs(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return KeyDecoder::kEscTimeoutMs;
  std::int64_t ms = 0;
  for (const char* p = escdelay; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return KeyDecoder::kEscTimeoutMs;
    ms = ms * 10 + (*p - '0');
    if (ms > 10000) return KeyDecoder::kEscTimeoutMs;
  }
  return ms;
}

KeyEvent PrintableKey(char c) {
  const KeyOf k = kAscii[static_cast<std::uint8_t>(c) & 0x7F];
  return Key(k.scan, k.shift, std::string(1, c));
}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms, std::vector<KeyEvent>& out) {
  Tick(now_ms, out);
  for (char c : bytes) Byte(static_cast<std::uint8_t>(c), now_ms, out);
}

void KeyDecoder::Tick(std::int64_t now_ms, std::vector<KeyEvent>& out) {
  if (state_ != State::kGround && now_ms - since_ >= esc_delay_) Flush(out);
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return since_ + esc_delay_;
}

void KeyDecoder::Flush(std::vector<KeyEvent>& out) {
  switch (state_) {
    case State::kEsc:
      out.push_back(Key(kScanEsc, 0, "\x1b"));
      break;
    case State::kCsi:
    case State::kSs3:
      // ESC [ or ESC O alone were typed as keys (ESC, then the character); longer fragments
      // are dropped.
      if (seq_.size() == 2) {
        out.push_back(Key(kScanEsc, 0, "\x1b"));
        out.push_back(PrintableKey(seq_[1]));
      }
      break;
    case State::kUtf8:
      for (char c : seq_) out.push_back(RawByte(static_cast<std::uint8_t>(c)));
      break;
    case State::kSkip:
    case State::kGround:
      break;
  }
  state_ = State::kGround;
  seq_.clear();
}

void KeyDecoder::Ground(std::uint8_t b, std::int64_t now_ms, std::vector<KeyEvent>& out) {
  if (b == 0x1B) {
    state_ = State::kEsc;
    seq_.assign(1, '\x1b');
    since_ = now_ms;
  } else if (b < 0x20 || b == 0x7F) {
    out.push_back(ControlKey(b));
  } else if (b < 0x80) {
    out.push_back(PrintableKey(static_cast<char>(b)));
  } else if (Utf8LeadOf(b).need > 0) {
    state_ = State::kUtf8;
    seq_.assign(1, static_cast<char>(b));
    utf8_need_ = Utf8LeadOf(b).need;
    since_ = now_ms;
  } else {
    out.push_back(RawByte(b));  // not UTF-8: passes as it is
  }
}

// A byte of a CSI or SS3 sequence: a parameter or intermediate byte, the final byte that decodes
// it, or a byte that breaks it off.
void KeyDecoder::Sequence(std::uint8_t b, std::int64_t now_ms, std::vector<KeyEvent>& out) {
  const bool csi = state_ == State::kCsi;
  if (b >= 0x20 && b <= 0x3F && seq_.size() < kMaxSequence) {
    seq_.push_back(static_cast<char>(b));
    return;
  }
  if (b >= 0x40 && b <= 0x7E) {
    seq_.push_back(static_cast<char>(b));
    if (csi && seq_ == "\x1b[[") return;  // the Linux console's F-key prefix
    std::optional<KeyEvent> k = csi ? DecodeCsi(seq_) : DecodeSs3(seq_);
    state_ = State::kGround;
    seq_.clear();
    if (k) out.push_back(std::move(*k));
    return;
  }
  seq_.clear();
  if (b >= 0x20 && b <= 0x3F) {  // overlong: the rest up to its final byte is dropped
    state_ = State::kSkip;
    return;
  }
  // A control byte breaks the sequence off: dropped, the byte taken anew.
  state_ = State::kGround;
  Ground(b, now_ms, out);
}

// A continuation byte of a UTF-8 character; a byte that cannot be one lets the bytes so far pass
// as they are and is taken anew.
void KeyDecoder::Utf8(std::uint8_t b, std::int64_t now_ms, std::vector<KeyEvent>& out) {
  const std::uint8_t lead = static_cast<std::uint8_t>(seq_[0]);
  if (IsUtf8Continuation(lead, static_cast<int>(seq_.size()), b)) {
    seq_.push_back(static_cast<char>(b));
    if (--utf8_need_ == 0) {
      out.push_back(KeyEvent{0, 0, Utf8ToSjis(seq_), false});
      state_ = State::kGround;
      seq_.clear();
    }
    return;
  }
  for (char c : seq_) out.push_back(RawByte(static_cast<std::uint8_t>(c)));
  state_ = State::kGround;
  seq_.clear();
  Ground(b, now_ms, out);
}

void KeyDecoder::Byte(std::uint8_t b, std::int64_t now_ms, std::vector<KeyEvent>& out) {
  switch (state_) {
    case State::kGround:
      Ground(b, now_ms, out);
      return;
    case State::kEsc:
      if (b == '[' || b == 'O') {
        seq_.push_back(static_cast<char>(b));
        state_ = b == '[' ? State::kCsi : State::kSs3;
        return;
      }
      // ESC before anything else is the ESC key of its own (also a second ESC).
      out.push_back(Key(kScanEsc, 0, "\x1b"));
      state_ = State::kGround;
      seq_.clear();
      Ground(b, now_ms, out);
      return;
    case State::kCsi:
    case State::kSs3:
      Sequence(b, now_ms, out);
      return;
    case State::kSkip:
      if (b >= 0x20 && b <= 0x3F) return;
      state_ = State::kGround;
      if (b >= 0x40 && b <= 0x7E) return;
      Ground(b, now_ms, out);
      return;
    case State::kUtf8:
      Utf8(b, now_ms, out);
      return;
  }
}

}  // namespace qiv
