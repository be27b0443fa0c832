// The configuration checked line by line. Every test here follows the reader's own rules for the
// line (the same block, comment cut, expansion and upper-casing, the same line classes), so that
// what is listed is what the reader does, not a second opinion of the file.
#include "config/lint.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.h"
#include "config/line_classes.h"
#include "config/macros.h"
#include "platform/encoding.h"
#include "textutil/textutil.h"

namespace qiv {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string_view DropFront(std::string_view s, std::size_t n) {
  return n < s.size() ? s.substr(n) : std::string_view();
}

// "LOGDIR, FMASK, ..., <": the heads a line may begin with.
std::string ClassHeads() {
  std::string heads;
  for (const LineClassRow& row : kLineClasses) {
    if (row.rule == HeadRule::kFunctionKey) continue;  // a "[" line all the same
    if (!heads.empty()) heads += ", ";
    heads += row.head;
  }
  return heads;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// A word the number reader reads whole: an optional sign, then decimal digits or "$" and
// hexadecimal digits (the line is upper case here).
bool IsNumber(std::string_view w) {
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.remove_prefix(1);
  if (!w.empty() && w[0] == '$') {
    w.remove_prefix(1);
    if (w.empty()) return false;
    for (char c : w) {
      if (!IsHexDigit(c)) return false;
    }
    return true;
  }
  if (w.empty()) return false;
  for (char c : w) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// What a file that is neither Shift-JIS nor UTF-8 most likely is, and the line that shows it
// first. Such a file is read byte for byte as Shift-JIS and every label in it comes out garbled,
// though each line may still fit its class.
struct EncodingGuess {
  std::string_view name;  // empty: Shift-JIS or UTF-8 as far as can be told
  std::size_t line = 0;   // index into the lines
};

bool InRange(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) {
  return b >= lo && b <= hi;
}

// UTF-16: a byte-order mark, or a NUL byte, which no text configuration holds (the NUL half of
// every ASCII character).
std::optional<std::size_t> Utf16Line(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view l = lines[i];
    if (i == 0 && (l.starts_with("\xFF\xFE") || l.starts_with("\xFE\xFF"))) return i;
    if (l.find('\0') != std::string_view::npos) return i;
  }
  return std::nullopt;
}

// ISO-2022-JP (JIS): the escape sequences that switch to a kanji set or back to ASCII/Roman.
std::optional<std::size_t> Iso2022Line(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    for (std::string_view esc : {"\x1B$B", "\x1B$@", "\x1B$(D", "\x1B(J", "\x1B(I"}) {
      if (lines[i].find(esc) != std::string::npos) return i;
    }
  }
  return std::nullopt;
}

// EUC-JP: every byte above 7Fh is in pairs of A1h..FEh (or after the shifts 8Eh, 8Fh), so none
// of the Shift-JIS lead bytes 81h..9Fh that almost every Japanese Shift-JIS text holds appears;
// and the text holds kana pairs (A4h, A5h: hiragana, katakana) or bytes that are no Shift-JIS.
std::optional<std::size_t> EucJpLine(const std::vector<std::string>& lines) {
  std::optional<std::size_t> first;  // the first line that holds a byte above 7Fh
  std::optional<std::size_t> sjis_invalid;
  int kana = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string_view l = lines[n];
    for (std::size_t i = 0; i < l.size();) {
      const std::uint8_t b = ByteAt(l, i);
      if (b < 0x80) {
        ++i;
        continue;
      }
      if (!first) first = n;
      const std::uint8_t b1 = i + 1 < l.size() ? ByteAt(l, i + 1) : 0;
      if (b == 0x8E) {  // a half-width katakana
        if (!InRange(b1, 0xA1, 0xDF)) return std::nullopt;
        i += 2;
        continue;
      }
      if (b == 0x8F) {  // a character of JIS X 0212
        const std::uint8_t b2 = i + 2 < l.size() ? ByteAt(l, i + 2) : 0;
        if (!InRange(b1, 0xA1, 0xFE) || !InRange(b2, 0xA1, 0xFE)) return std::nullopt;
        i += 3;
        continue;
      }
      if (!InRange(b, 0xA1, 0xFE) || !InRange(b1, 0xA1, 0xFE)) return std::nullopt;
      if ((b == 0xA4 || b == 0xA5) && b1 <= 0xF6) ++kana;
      // Read as Shift-JIS: a lead byte E0h..FCh takes a trail byte up to FCh only.
      if (b >= 0xE0 && b1 > 0xFC && !sjis_invalid) sjis_invalid = n;
      i += 2;
    }
  }
  if (!first) return std::nullopt;
  if (kana >= 2 || sjis_invalid) return first;
  return std::nullopt;
}

EncodingGuess GuessForeignEncoding(const std::vector<std::string>& lines) {
  if (std::optional<std::size_t> at = Utf16Line(lines)) return {"UTF-16", *at};
  if (std::optional<std::size_t> at = Iso2022Line(lines)) return {"ISO-2022-JP", *at};
  if (std::optional<std::size_t> at = EucJpLine(lines)) return {"EUC-JP", *at};
  return {};
}

class Linter {
 public:
  Linter(const std::vector<std::string>& env, bool log_dir_given)
      : env_(env), log_dir_given_(log_dir_given) {}

  void Line(int number, std::string_view line) {
    number_ = number;
    written_ = line;
    const PreparedLine l = PrepareConfigLine(line, env_);
    const std::string_view p = l.prepared.view();
    if (TrimBlanks(p).empty()) return;  // nothing but a comment or blanks

    const LineClass c = ClassifyConfigLine(p);
    switch (c) {
      case LineClass::kLogDir:
        return LogDir(p);
      case LineClass::kFileMasks:
        return Masks(p, LineClassHead(c), file_masks_);
      case LineClass::kDirMasks:
        return Masks(p, LineClassHead(c), dir_masks_);
      case LineClass::kMesoptMasks:
        return Masks(p, LineClassHead(c), mesopt_masks_);
      case LineClass::kFunctionKey:
        return FunctionKey(p, l.raw.view());
      case LineClass::kOption:
        return Option(p);
      case LineClass::kAttribute:
        return Attribute(p);
      case LineClass::kKey:
        return Key(p);
      case LineClass::kUserCommand:
        return Command(p, l.raw.view());
      case LineClass::kAssociation:
        return Association(p);
      case LineClass::kIgnored:
        return Say("fits no line class (" + ClassHeads() + "): ignored");
    }
  }

  void End(bool block_found) {
    if (block_found) UndefinedCommands();
    number_ = 0;
    written_ = {};
    if (!block_found) {
      Say("no line \"!QIVF\": nothing of the file is read, and only ESC does anything (it quits)");
    } else if (!any_key_) {
      Say("no key binding line: only ESC does anything (it quits)");
    }
  }

  std::vector<ConfigFinding> findings;

 private:
  void Say(std::string why) {
    findings.push_back(ConfigFinding{number_, std::string(written_), std::move(why)});
  }

  void CheckNumbers(std::string_view values, std::string_view what) {
    Str255 rest(values);
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '+') rest[i] = ' ';
    }
    for (Str255 w = NextWord(rest); !w.empty(); w = NextWord(rest)) {
      if (!IsNumber(w)) {
        Say(std::string(what) + " \"" + SjisToUtf8(w) +
            "\" is not a number: read as the number its leading digits give, or 0");
      }
    }
  }

  // An action name as the reader takes it: "#@" is the explicit "no action".
  void CheckAction(std::string_view name) {
    if (name == "#@") return;
    const ActionCode code = ParseActionName(name);
    if (code == actNone) {
      Say("unknown action code \"" + SjisToUtf8(name) + "\": no action");
    } else if (code > actNone && code < actUserFirst) {
      Say("action code \"" + SjisToUtf8(name) + "\" has no action");
    } else if (IsUserCommand(code) && !used_[UserCommandSlot(code)].line) {
      used_[UserCommandSlot(code)] = {number_, std::string(written_)};
    }
  }

  // Up to `most` action names, written apart or together; the rest is ignored.
  void CheckActions(std::string_view text, int most) {
    Str255 t = TrimBlanks(text);
    for (int i = 0; i < most && !t.empty(); ++i) {
      CheckAction(t.view().substr(0, 2));
      t = TrimBlanks(DropFront(t.view(), 2));
    }
    if (!t.empty()) {
      Say("\"" + SjisToUtf8(t) + "\" after the " + (most == 3 ? "third" : "second") +
          " action name is ignored");
    }
  }

  void LogDir(std::string_view p) {
    if (log_dir_given_) return Say("ignored: the command line names the log directory");
    if (log_dir_line_ != 0) {
      return Say("ignored: line " + std::to_string(log_dir_line_) + " set the log directory");
    }
    Str255 rest(DropFront(p, 6));
    Str255 value = NextWord(rest);
    if (value.empty()) return Say("LOGDIR without a value: ignored");
    log_dir_line_ = number_;
    if (value[0] == '=') {
      Say("the log directory is read as \"" + SjisToUtf8(value) + "\" (\"=\" is no separator)");
    }
    if (!TrimBlanks(rest).empty()) {
      Say("only the first word is the log directory: \"" + SjisToUtf8(TrimBlanks(rest)) +
          "\" is ignored");
    }
  }

  void Masks(std::string_view p, std::string_view keyword, int& count) {
    std::string_view rest = DropFront(p, keyword.size());
    if (!rest.empty() && rest[0] != ' ' && rest[0] != '\t') {
      Say("read as " + std::string(keyword) + " followed by the pattern \"" +
          SjisToUtf8(NextWordOf(rest)) + "\"");
    }
    Str255 words(rest);
    bool dropped = false;
    for (Str255 w = NextWord(words); !w.empty(); w = NextWord(words)) {
      if (count >= MaskList::kMax) {
        dropped = true;
        continue;
      }
      ++count;
      if (w.size() > 12) {
        Say("pattern \"" + SjisToUtf8(w) + "\" is cut to 12 bytes: \"" +
            SjisToUtf8(w.view().substr(0, 12)) + "\"");
      }
    }
    if (dropped) {
      Say(std::string(keyword) + " holds 30 patterns at most: the ones beyond are ignored");
    }
  }

  static Str255 NextWordOf(std::string_view s) {
    Str255 t(s);
    return NextWord(t);
  }

  void FunctionKey(std::string_view p, std::string_view raw) {
    any_key_ = true;
    const std::int16_t n = TextToInt(p.substr(2, 2));
    if (n < 1 || n > 20) return Say("function key number outside 1 to 20: ignored");
    Str255 action = TrimBlanks(DropFront(p, 5));
    if (!action.empty() && action[0] == '\'') {
      return Say("a label needs the action name before it: \"" +
                 SjisToUtf8(action.view().substr(0, 2)) + "\" is read as the action");
    }
    CheckAction(action.view().substr(0, 2));
    Str255 r = TrimBlanks(DropFront(raw, 5));
    r = TrimBlanks(DropFront(r.view(), 2));
    if (r.empty()) return;
    if (r[0] != '\'') {
      return Say("\"" + SjisToUtf8(r) + "\" is no label (a label is written 'LABEL'): ignored");
    }
    std::string_view label = r.view().substr(1);
    label = label.substr(0, label.find('\''));
    if (label.size() > 6) {
      Say("label '" + SjisToUtf8(label) + "' is cut to 6 bytes: '" +
          SjisToUtf8(label.substr(0, 6)) + "'");
    }
  }

  void Option(std::string_view p) {
    const char letter = p[1];
    if (letter == 'W') return CheckNumbers(DropFront(p, 2), "value");
    if (std::string_view("GTSJPLDHM").find(letter) == std::string_view::npos) {
      return Say(std::string("unknown option letter ") + letter +
                 " (the letters are G T S J P L D H M and W): ignored");
    }
    Str255 rest(DropFront(p, 2));
    Str255 value = NextWord(rest);
    if (value.empty()) return Say("no value: read as 0 (off)");
    if (!IsNumber(value)) {
      Say("value \"" + SjisToUtf8(value) + "\" is not a number: read as " +
          (TextToInt(value) > 0 ? "on" : "0 (off)"));
    }
  }

  void Attribute(std::string_view p) {
    const char letter = p[1];
    if (letter < 'A' || letter > 'S') {
      return Say(std::string("unknown attribute letter ") + letter + " (A to S): ignored");
    }
    CheckNumbers(DropFront(p, 2), "value");
  }

  void Key(std::string_view p) {
    any_key_ = true;
    std::string_view text;
    if (p.size() >= 3 && p[2] == ']') {
      const std::string_view c = p.substr(1, 1);
      bool known = false;
      for (int scan = 1; scan <= 0x33 && !known; ++scan) known = KeyNameOf(scan) == c;
      if (!known) return Say("unknown key name \"" + SjisToUtf8(c) + "\": ignored");
      text = DropFront(p, 3);
    } else {
      std::string_view name;
      for (int scan = 0; scan <= 0x51; ++scan) {
        std::string_view n = KeyNameOf(scan);
        if (n.size() > 1 && StartsWith(DropFront(p, 1), n)) name = n;
      }
      if (name.empty()) {
        std::string_view written = DropFront(p, 1);
        written = written.substr(0, written.find(']'));
        return Say("unknown key name \"" + SjisToUtf8(written) + "\": ignored");
      }
      if (p.size() > name.size() + 1 && p[name.size() + 1] != ']') {
        Say("no \"]\" after the key name " + std::string(name) + ": the byte after it is skipped");
      }
      text = DropFront(p, name.size() + 2);
    }
    CheckActions(text, 3);
  }

  void Command(std::string_view p, std::string_view raw) {
    const ActionCode code = UserCommandCode(p[1]);
    if (code == actNone) {
      return Say("\"&\" is followed by no digit or letter (&0 to &9, &A to &Z): ignored");
    }
    defined_[UserCommandSlot(code)] = true;
    // The command as the reader stores it (without its "$[" comment), walked as the expander
    // walks it.
    SetUserCommand(code, raw, read_);
    const std::string_view s = read_.commands[UserCommandSlot(code)].command.view();
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
      if (s[i] != '$') continue;
      const char m = s[++i];
      if (FindMacro(m) != nullptr) continue;
      const auto b = static_cast<unsigned char>(m);
      Say("unknown macro " +
          (b > 0x20 && b < 0x7F ? "\"$" + std::string(1, m) + "\""
                                : "\"$\" followed by byte " + HexByte(b)) +
          ": dropped with the \"$\" (\"$$\" writes a \"$\")");
    }
  }

  static std::string HexByte(unsigned char b) {
    constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[b >> 4], kHex[b & 15], 'h'};
  }

  // A key, function key or rule that names a user command no "&" line gives a command: it runs
  // an empty command line. Listed at the first line that names it, in file order.
  void UndefinedCommands() {
    for (std::size_t slot = 0; slot < used_.size(); ++slot) {
      if (used_[slot].line == 0 || defined_[slot]) continue;
      const std::string name(1, kUserCommandLetters[slot]);
      ConfigFinding f{
          used_[slot].line, used_[slot].text,
          "&" + name + " has no command line (&" + name + " COMMAND): it runs an empty command"};
      auto at = findings.begin();
      while (at != findings.end() && at->line != 0 && at->line <= f.line) ++at;
      findings.insert(at, std::move(f));
    }
  }

  void Association(std::string_view p) {
    const std::size_t gt = p.find('>');
    if (gt == std::string_view::npos || gt <= 1) {
      return Say("no pattern between \"<\" and \">\": ignored");
    }
    if (++rules_ > 20) return Say("20 association rules at most: ignored");
    CheckActions(DropFront(p, gt + 1), 2);
  }

  const std::vector<std::string>& env_;
  bool log_dir_given_;
  Configuration read_;  // what the reader makes of the command lines
  int number_ = 0;
  std::string_view written_;
  int log_dir_line_ = 0;
  int file_masks_ = 0;
  int dir_masks_ = 0;
  int mesopt_masks_ = 0;
  int rules_ = 0;
  bool any_key_ = false;
  struct Use {
    int line = 0;  // the first line that names the command; 0 when none does
    std::string text;
  };
  std::array<Use, kUserCommandLetters.size()> used_{};
  std::array<bool, kUserCommandLetters.size()> defined_{};
};

}  // namespace

std::vector<ConfigFinding> LintConfigLines(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& env,
                                           bool log_dir_given) {
  Linter lint(env, log_dir_given);
  const EncodingGuess foreign = GuessForeignEncoding(lines);
  std::size_t i = 0;
  bool in_block = false;
  while (!in_block && i < lines.size()) in_block = IsBlockStart(lines[i++]);
  for (; in_block && i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (IsBlockEnd(line)) break;
    if (IsSkippedLine(line)) continue;
    lint.Line(static_cast<int>(i + 1), line);
  }
  lint.End(in_block);
  if (!foreign.name.empty()) {
    const std::string name(foreign.name);
    lint.findings.insert(
        lint.findings.begin(),
        ConfigFinding{static_cast<int>(foreign.line + 1), lines[foreign.line],
                      "the file looks like " + name +
                          ", which is read as Shift-JIS and shows garbled: save it as UTF-8 or "
                          "Shift-JIS (iconv -f " +
                          name + " -t UTF-8)"});
  }
  return std::move(lint.findings);
}

std::vector<ConfigFinding> LintConfigFile(Dos& dos, std::string_view path, bool log_dir_given) {
  std::vector<std::string> lines;
  if (StatusOr<std::unique_ptr<TextFile>> file = dos.OpenText(path); file.ok()) {
    Str255 line;
    while ((*file)->ReadLine(line) == TextFile::Read::kLine) lines.emplace_back(line.view());
  }
  return LintConfigLines(lines, dos.Environment(), log_dir_given);
}

std::string FormatFindings(const std::vector<ConfigFinding>& findings, std::string_view file) {
  std::string out;
  for (const ConfigFinding& f : findings) {
    std::string line = std::string(file) + ":";
    if (f.line > 0) line += std::to_string(f.line) + ": " + SjisToUtf8(f.text) + ":";
    line += " " + f.why;
    out += VisibleText(line) + "\n";
  }
  return out;
}

}  // namespace qiv
