// Key binding lines, function-key lines, and the names of keys and actions.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "config/config.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

// The built-in action of the second byte of a "#x" name, actNone for a byte that names none.
ActionCode BuiltInActionOfLetter(char c) {
  for (const BuiltInAction& a : kBuiltInActions) {
    if (a.letter == c) return a.code;
  }
  return actNone;
}

struct KeyName {
  std::string_view name;
  std::uint8_t scan;
};

// Keys named by a word between "[" and "]".
constexpr std::array<KeyName, 34> kNamedKeys = {{
    {"ESC", 0x00},  {"BS", 0x0E},   {"TAB", 0x0F}, {"RET", 0x1C},  {"SPC", 0x34}, {"XFER", 0x35},
    {"RLUP", 0x36}, {"RLDN", 0x37}, {"INS", 0x38}, {"DEL", 0x39},  {"UP", 0x3A},  {"<--", 0x3B},
    {"-->", 0x3C},  {"DOWN", 0x3D}, {"CLR", 0x3E}, {"HELP", 0x3F}, {"T-", 0x40},  {"T/", 0x41},
    {"T7", 0x42},   {"T8", 0x43},   {"T9", 0x44},  {"T*", 0x45},   {"T4", 0x46},  {"T5", 0x47},
    {"T6", 0x48},   {"T+", 0x49},   {"T1", 0x4A},  {"T2", 0x4B},   {"T3", 0x4C},  {"T=", 0x4D},
    {"T0", 0x4E},   {"T,", 0x4F},   {"T.", 0x50},  {"NFER", 0x51},
}};

// Keys named by the one character printed on them, in scan-code order from 01h to 33h; a blank
// marks a scan code that has no one-character name (0Eh, 0Fh, 1Ch).
constexpr std::string_view kCharKeys = "1234567890-^\\  QWERTYUIOP@[ ASDFGHJKL+*]ZXCVBNM<>/_";
static_assert(kCharKeys.size() == 0x33);

// Scan code of a one-character key name, or -1.
int ScanOfChar(char c) {
  if (c == ' ') return -1;
  std::size_t i = kCharKeys.find(c);
  return i == std::string_view::npos ? -1 : static_cast<int>(i + 1);
}

// The text without its first n bytes.
std::string_view DropFront(std::string_view s, std::size_t n) {
  return n < s.size() ? s.substr(n) : std::string_view();
}

}  // namespace

ActionCode ParseActionName(std::string_view text) {
  Str255 t = TrimBlanks(text);
  if (t.size() < 2) return actNone;
  char c = t[1];
  if (t[0] == '#') {
    if (c >= '0' && c <= '9') return static_cast<ActionCode>(actDigitFirst + (c - '0'));
    return BuiltInActionOfLetter(c);
  }
  if (t[0] == '&') return UserCommandCode(c);
  return actNone;
}

void SetKeyActions(std::string_view text, int scan, KeyMap& keys) {
  auto i = static_cast<std::size_t>(scan);
  keys.normal[i] = ParseActionName(text);
  Str255 t2(DropFront(TrimBlanks(text), 2));
  keys.shift[i] = ParseActionName(t2);
  Str255 t3(DropFront(TrimBlanks(t2), 2));
  keys.ctrl[i] = ParseActionName(t3);
}

void ParseKeyLine(std::string_view line, KeyMap& keys) {
  if (line.size() >= 3 && line[2] == ']') {
    int scan = ScanOfChar(line[1]);
    if (scan >= 0) SetKeyActions(line.substr(3), scan, keys);
    return;
  }
  std::string_view after_bracket = DropFront(line, 1);
  for (std::size_t k = 0; k < kNamedKeys.size(); ++k) {
    const KeyName& key = kNamedKeys[k];
    if (after_bracket.substr(0, key.name.size()) == key.name) {
      // The byte after the name (normally "]") is skipped without a look.
      SetKeyActions(TrimBlanks(DropFront(line, key.name.size() + 2)), key.scan, keys);
      return;
    }
  }
}

void ParseFunctionKeyLine(std::string_view line, std::string_view raw, Configuration& cfg) {
  if (line.size() < 5) return;
  std::int16_t n = TextToInt(line.substr(2, 2));  // [F01], [F 1], [F1 ]
  if (n < 1 || n > 20) return;
  auto k = static_cast<std::size_t>(n - 1);
  cfg.keys.fn[k] = ParseActionName(DropFront(line, 5));

  Str255 r = TrimBlanks(DropFront(raw, 5));
  r = TrimBlanks(DropFront(r, 2));  // past the action name
  if (r.empty() || r[0] != '\'') return;
  std::string_view label = r.view().substr(1, 6);
  label = label.substr(0, label.find('\''));
  cfg.fn_key_labels[k] = label;
}

std::string_view KeyNameOf(int scan) {
  for (std::size_t k = 0; k < kNamedKeys.size(); ++k) {
    if (kNamedKeys[k].scan == scan) return kNamedKeys[k].name;
  }
  if (scan >= 1 && scan <= static_cast<int>(kCharKeys.size())) {
    std::string_view c = kCharKeys.substr(static_cast<std::size_t>(scan - 1), 1);
    if (c != " ") return c;
  }
  return {};
}

Str4 ActionNameOf(ActionCode code) {
  if (code <= actNone) return Cat({"#", std::string_view(&kBuiltInActions[code].letter, 1)});
  if (code < actUserFirst) {
    char c = static_cast<char>('0' + (code - actDigitFirst));
    return Cat({"#", std::string_view(&c, 1)});
  }
  if (IsUserCommand(code)) {
    char c = UserCommandLetter(code);
    return Cat({"&", std::string_view(&c, 1)});
  }
  return {};
}

}  // namespace qiv
