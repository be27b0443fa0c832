// Settings lines: LOGDIR, the pattern lists, the options and the screen attributes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/config.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

// The line from byte `pos` (counted from 1) on; empty when the line is shorter.
std::string_view From(std::string_view line, std::size_t pos) {
  return pos - 1 < line.size() ? line.substr(pos - 1) : std::string_view();
}

}  // namespace

Str255 NextWord(Str255& text) {
  text = TrimBlanks(text);
  std::string_view t = text.view();
  std::size_t end = 0;
  while (end < t.size() && t[end] != ' ' && t[end] != '\t') {
    // A double-byte character is one unit: its second byte is taken in unexamined.
    if (end + 1 < t.size() && IsJisLeadByte(ByteAt(t, end))) ++end;
    ++end;
  }
  Str255 word(t.substr(0, end));
  text = Str255(t.substr(end));
  return word;
}

std::uint16_t SumNumbers(std::string_view line) {
  Str255 rest(From(line, 3));
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '+') rest[i] = ' ';
  }
  std::uint16_t sum = 0;
  for (Str255 w = NextWord(rest); !w.empty(); w = NextWord(rest)) {
    sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(TextToInt(w)));
  }
  return sum;
}

std::uint8_t AttributeFromCode(std::uint16_t v) {
  // Colour number to the green, red and blue bits 7, 6 and 5.
  static constexpr std::uint8_t kColourBits[8] = {0x00, 0x20, 0x80, 0xA0, 0x40, 0x60, 0xC0, 0xE0};
  unsigned a = kColourBits[v & 7u];
  a |= ((v >> 8) & 0x0Fu) << 1;  // blink, reverse, underline, vertical line
  a |= (v >> 13) & 1u;           // secret
  return static_cast<std::uint8_t>(a);
}

void ParseLogDirLine(std::string_view line, Settings& s) {
  Str255 rest(From(line, 7));
  s.cmd_log_dir = NextWord(rest);
}

void ParseMaskLine(std::string_view line, MaskList& list, int keyword_length) {
  Str255 rest(From(line, static_cast<std::size_t>(keyword_length) + 1));
  while (list.count < MaskList::kMax) {
    Str255 w = NextWord(rest);
    if (w.empty()) break;
    list.mask[static_cast<std::size_t>(list.count)] = w;
    ++list.count;
  }
}

void ParseOptionLine(std::string_view line, Settings& s) {
  if (line.size() < 2) return;
  if (line[1] == 'W') {
    s.dir_rows = static_cast<std::uint8_t>(SumNumbers(line) & 0xFF);
    return;
  }
  std::uint8_t* option = nullptr;
  switch (line[1]) {
    case 'G':
      option = &s.upper_case_names;
      break;
    case 'T':
      option = &s.dot_first;
      break;
    case 'S':
      option = &s.sort_dirs;
      break;
    case 'J':
      option = &s.sort_files;
      break;
    case 'P':
      option = &s.status_line;
      break;
    case 'L':
      option = &s.title_view;
      break;
    case 'D':
      option = &s.split_layout;
      break;
    case 'H':
      option = &s.key_line;
      break;
    case 'M':
      option = &s.round_corners;
      break;
    default:
      return;
  }
  Str255 rest(From(line, 3));
  *option = TextToInt(NextWord(rest)) > 0 ? 1 : 0;
}

void ParseAttributeLine(std::string_view line, Settings& s) {
  if (line.size() < 2 || line[1] < 'A' || line[1] > 'S') return;
  s.attr[static_cast<std::size_t>(line[1] - 'A')] = AttributeFromCode(SumNumbers(line));
}

}  // namespace qiv
