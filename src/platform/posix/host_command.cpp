#include "platform/posix/host_command.h"

#include <cstdint>
#include <memory>

#include "platform/encoding.h"
#include "textutil/sjis.h"

namespace qiv {
namespace {

constexpr std::string_view kValuePrefix = "QIV98_ARG";

bool IsAsciiAlpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiAlnum(char c) {
  return IsAsciiAlpha(c) || (c >= '0' && c <= '9');
}
bool IsNameChar(char c) {
  return IsAsciiAlnum(c) || c == '_';
}

// Where the user's text of a DOS path stops.
bool EndsPath(char c) {
  switch (c) {
    case ' ':
    case '\t':
    case '"':
    case '\'':
    case '<':
    case '>':
    case '|':
    case ')':
    case '}':
    case ';':
    case '&':
    case '`':
      return true;
    default:
      return false;
  }
}

// Bytes after which a word of the shell begins.
bool BreaksWord(char c) {
  return c == ' ' || c == '\t' || c == ';' || c == '&' || c == '|' || c == '(' || c == '`' ||
         c == '<' || c == '>' || c == '\n';
}

// What the shell is reading at a place of the user's text.
enum class Frame {
  kTop,        // outside quotes
  kParen,      // inside (...) or $(...): a command list of its own
  kDouble,     // inside "..."
  kSingle,     // inside '...'
  kBrace,      // inside ${...}
  kArith,      // inside $((...)), ((...)) or $[...]: arithmetic, which reads values again
  kSubscript,  // inside NAME[...] at the start of a word: an array subscript, arithmetic too
  kTest,       // inside [[ ... ]]
  kComment,    // after a "#" that begins a word: to the end of the line
};

struct FrameState {
  explicit FrameState(Frame f, int d = 0, bool b = false) : frame(f), depth(d), brackets(b) {}
  Frame frame;
  int depth = 0;           // kArith: the open brackets; kBrace: 0 name, 1 operator, 2 word
  bool brackets = false;   // kArith: $[...]
  bool safe_word = false;  // kBrace: the operator takes a plain word (-, =, ?, +, #, %)
  bool quoted = false;     // kBrace: its word holds quotes, backslashes or substitutions
  bool in_double = false;  // kBrace: it stands inside "...", where the shells read such a word
                           // differently
  bool fresh = false;      // kParen: nothing read inside yet
  std::string param;       // kBrace: the parameter's name as far as read
};

FrameState Paren() {
  FrameState f(Frame::kParen);
  f.fresh = true;
  return f;
}

// One reading of shell text: a script, or the command of a backquoted substitution inside
// one, which the shell reads again after the backquotes' own backslashes are taken off.
class Reader {
 public:
  Reader(std::string* uncertain, bool numeric_tests, bool outer_arith)
      : uncertain_(uncertain), numeric_tests_(numeric_tests), outer_arith_(outer_arith) {}

  // One byte of the user's text, as this reading sees it.
  void Step(char c) {
    if (inner_) {
      StepBackquoted(c);
      return;
    }
    FrameState& f = stack_.back();
    const bool after_dollar = dollar_;
    const bool word_start = word_start_;
    const bool fresh = f.fresh;
    dollar_ = false;
    word_start_ = false;
    f.fresh = false;
    if (f.frame == Frame::kComment) return;
    if (f.frame == Frame::kSingle) {
      if (c == '\'') stack_.pop_back();
      return;
    }
    if (escape_) {
      escape_ = false;
      word_ += c;
      return;
    }
    if (f.frame == Frame::kBrace && f.depth < 2 && BraceHead(f, c)) return;
    if (StepQuoting(f, c)) return;
    if (after_dollar && StepAfterDollar(c)) return;
    if (f.frame == Frame::kDouble) return;
    // Outside quotes from here on.
    if (c == '\'') {
      if (after_dollar) Unsure("after $'...'");
      MarkBraceQuoted();
      stack_.emplace_back(Frame::kSingle);
      return;
    }
    if (StepExpression(f, c)) return;
    StepWords(f, c, word_start, fresh);
  }

  // The reference to value `name` at the place reached, as the user's text goes on from it;
  // false with `why` when no reference is sure to stay the value's bytes. `fix_dollar` asks
  // the caller to make the user's "$" just before it a literal "$".
  bool Place(const std::string& name, std::string& text, std::string& why, bool& fix_dollar) {
    if (!uncertain_->empty()) {
      why = *uncertain_;
      return false;
    }
    if (inner_) return PlaceBackquoted(name, text, why);
    if (outer_arith_ || InArith()) {
      why = "inside arithmetic";
      return false;
    }
    if (numeric_tests_ && Has(Frame::kTest)) {
      why = "inside [[ ]] with a number test";
      return false;
    }
    if (!Reference(name, text, why)) return false;
    if (stack_.back().frame == Frame::kSingle) return true;  // no byte of the user's waits there
    // The user's last byte would join the reference: a backslash is made to stand for itself,
    // a "$" is made a literal "$".
    if (escape_) {
      text.insert(0, "\\");
      escape_ = false;
      word_.clear();
    }
    fix_dollar = dollar_;
    dollar_ = false;
    word_start_ = false;
    return true;
  }

 private:
  // A backslash, a backquote, a double quote or a "$", in any frame but '...'; true when c
  // was one of them.
  bool StepQuoting(FrameState& f, char c) {
    switch (c) {
      case '\\':
        escape_ = true;
        MarkBraceQuoted();
        return true;
      case '`':
        MarkBraceQuoted();
        inner_ = std::make_unique<Reader>(uncertain_, numeric_tests_, InArith());
        inner_double_ = InDouble();
        return true;
      case '"':
        MarkBraceQuoted();
        if (f.frame == Frame::kDouble) {
          stack_.pop_back();
        } else {
          stack_.emplace_back(Frame::kDouble);
        }
        return true;
      case '$':
        dollar_ = true;
        return true;
      default:
        return false;
    }
  }

  // "${", "$(" and "$[": true when c opened one of them.
  bool StepAfterDollar(char c) {
    if (c == '{') {
      MarkBraceQuoted();
      FrameState brace(Frame::kBrace);
      brace.in_double = InDouble();
      stack_.push_back(brace);
      return true;
    }
    if (c == '(') {
      MarkBraceQuoted();
      stack_.push_back(Paren());
      word_start_ = true;
      word_.clear();
      return true;
    }
    if (c == '[') {
      stack_.emplace_back(Frame::kArith, 1, true);
      return true;
    }
    return false;
  }

  // Unquoted bytes of arithmetic, of a subscript and of ${...}: only their end matters here.
  // False in the frames that read words.
  bool StepExpression(FrameState& f, char c) {
    if (f.frame == Frame::kArith) {
      if (c == (f.brackets ? '[' : '(')) ++f.depth;
      if (c == (f.brackets ? ']' : ')') && --f.depth == 0) stack_.pop_back();
      return true;
    }
    if (f.frame == Frame::kSubscript) {
      if (c == ']') stack_.pop_back();
      return true;
    }
    if (f.frame == Frame::kBrace) {
      if (c == '}') {
        if (f.quoted && f.in_double) Unsure("after \"${...}\" holding quotes");
        stack_.pop_back();
      }
      return true;
    }
    return false;
  }

  // An unquoted byte of kTop, kParen or kTest: the words, subshells, comments, tests and
  // subscripts they hold.
  void StepWords(FrameState& f, char c, bool word_start, bool fresh) {
    if (c == '(') {
      if (f.frame == Frame::kParen && fresh) {
        // "((" and "$((": arithmetic.
        f = FrameState(Frame::kArith, 2);
      } else {
        stack_.push_back(Paren());
      }
      word_start_ = true;
      word_.clear();
      return;
    }
    if (c == ')') {
      if (f.frame == Frame::kParen) stack_.pop_back();
      word_start_ = true;
      word_.clear();
      return;
    }
    if (BreaksWord(c)) {
      EndWord();
      word_start_ = true;
      return;
    }
    if (c == '#' && word_start) {
      stack_.emplace_back(Frame::kComment);
      return;
    }
    if (c == '[' && f.frame != Frame::kTest && word_start_of_word_ && word_ == "[") {
      stack_.emplace_back(Frame::kTest);
      word_.clear();
      return;
    }
    if (c == '[' && !word_.empty() && IsAllName(word_) && !(word_[0] >= '0' && word_[0] <= '9')) {
      stack_.emplace_back(Frame::kSubscript);
      return;
    }
    if (f.frame == Frame::kTest && c == ']' && word_ == "]") {
      stack_.pop_back();
      word_.clear();
      return;
    }
    if (word_.empty()) word_start_of_word_ = word_start;
    word_ += c;
  }

  // The reference inside an open backquoted command: the inner reading's, written so that
  // the backquotes' reading gives it back.
  bool PlaceBackquoted(const std::string& name, std::string& text, std::string& why) {
    if (backslash_) {
      why = "after a backslash inside backquotes";
      return false;
    }
    std::string inner_text;
    bool inner_fix = false;
    if (!inner_->Place(name, inner_text, why, inner_fix)) return false;
    if (inner_fix) {
      why = "after a $ inside backquotes";
      return false;
    }
    for (char c : inner_text) {
      if (c == '\\' || c == '`' || c == '$' || (c == '"' && inner_double_)) text.push_back('\\');
      text.push_back(c);
    }
    return true;
  }

  // The quoted form of ${name} that the frame reached keeps as one word of the value's bytes.
  bool Reference(const std::string& name, std::string& text, std::string& why) const {
    const FrameState& f = stack_.back();
    const std::string ref = "${" + name + "}";
    switch (f.frame) {
      case Frame::kSingle:
        if (DoubleQuotedBraceBelowParen()) {
          why = "in quotes in \"${...}\"";
          return false;
        }
        text = "'\"" + ref + "\"'";
        return true;
      case Frame::kBrace:
        if (f.depth < 2 || !f.safe_word) {
          why = "inside ${...} where it is no plain word";
          return false;
        }
        text = ref;
        return true;
      case Frame::kDouble:
        text = ref;
        return true;
      default:
        text = "\"" + ref + "\"";
        return true;
    }
  }

  // The name and operator of ${...}; true when c was taken as part of them.
  static bool BraceHead(FrameState& f, char c) {
    if (f.depth == 0) {
      if (f.param.empty()) {
        if (IsNameChar(c) || std::string_view("@*#?-$!").find(c) != std::string_view::npos) {
          f.param.push_back(c);
          if (!IsNameChar(c)) f.depth = 1;
          return true;
        }
        f.depth = 2;  // not a parameter: whatever follows is no plain word
        return false;
      }
      const bool digits = f.param[0] >= '0' && f.param[0] <= '9';
      if (digits ? (c >= '0' && c <= '9') : IsNameChar(c)) {
        f.param.push_back(c);
        return true;
      }
      f.depth = 1;
    }
    // The operator.
    if (c == '}') return false;  // ${name}: ends below
    if (c == ':' && f.param != ":") {
      f.param = ":";  // the next byte decides
      return true;
    }
    const bool plain = std::string_view("-=?+#%").find(c) != std::string_view::npos;
    f.safe_word =
        plain && (f.param != ":" || std::string_view("-=?+").find(c) != std::string_view::npos);
    f.depth = 2;
    return plain;
  }

  static bool IsAllName(const std::string& w) {
    for (char c : w) {
      if (!IsNameChar(c)) return false;
    }
    return true;
  }

  // One byte inside backquotes: their own backslashes are taken off, the rest goes to the
  // reading of the backquoted command.
  void StepBackquoted(char c) {
    if (backslash_) {
      backslash_ = false;
      if (c == '`' || c == '\\' || c == '$' || (c == '"' && inner_double_)) {
        inner_->Step(c);
      } else {
        inner_->Step('\\');
        inner_->Step(c);
      }
      return;
    }
    if (c == '\\') {
      backslash_ = true;
      return;
    }
    if (c == '`') {
      inner_.reset();
      return;
    }
    inner_->Step(c);
  }

  void EndWord() {
    if (word_ == "case" && word_start_of_word_ && Has(Frame::kParen)) {
      Unsure("after case inside a subshell");
    }
    word_.clear();
    word_start_of_word_ = false;
  }

  void Unsure(const char* why) {
    if (uncertain_->empty()) *uncertain_ = why;
  }

  void MarkBraceQuoted() {
    FrameState& f = stack_.back();
    if (f.frame == Frame::kBrace) f.quoted = true;
  }

  bool Has(Frame frame) const {
    for (const FrameState& f : stack_) {
      if (f.frame == frame) return true;
    }
    return false;
  }
  bool InArith() const { return outer_arith_ || Has(Frame::kArith) || Has(Frame::kSubscript); }
  bool InDouble() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->frame == Frame::kDouble) return true;
      if (it->frame == Frame::kParen) return false;
    }
    return false;
  }
  bool DoubleQuotedBraceBelowParen() const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->frame == Frame::kBrace && it->in_double) return true;
      if (it->frame == Frame::kParen) return false;
    }
    return false;
  }

  std::string* uncertain_;  // shared by every reading of the line: why nothing more is sure
  bool numeric_tests_;      // the line holds -eq, -lt, ...: [[ ]] reads values as arithmetic
  bool outer_arith_;        // the backquotes stand in arithmetic
  std::vector<FrameState> stack_{FrameState(Frame::kTop)};
  bool escape_ = false;  // an unquoted backslash waits for the byte it escapes
  bool dollar_ = false;  // the last byte was a "$" that is not quoted away
  bool word_start_ = true;
  bool word_start_of_word_ = true;  // the word being read began at a word boundary
  std::string word_;                // the word being read, outside quotes
  // An open backquoted command: its reading, whether the backquotes stand in "...", and a
  // backslash of theirs that waits for the next byte.
  std::unique_ptr<Reader> inner_;
  bool inner_double_ = false;
  bool backslash_ = false;
};

// Whether the line holds one of the number tests of [[ ]] (which reads its operands as
// arithmetic).
bool HasNumericTest(std::string_view line) {
  for (std::string_view op : {"-eq", "-ne", "-lt", "-le", "-gt", "-ge"}) {
    if (line.find(op) != std::string_view::npos) return true;
  }
  return false;
}

class Builder {
 public:
  Builder(std::string_view line, HostCommand& out)
      : out_(out), reader_(&uncertain_, HasNumericTest(line), false) {}

  void User(std::string_view sjis) {
    const std::string text = SjisToUtf8(sjis);
    out_.script += text;
    for (char c : text) reader_.Step(c);
  }

  // A value that must reach the program as its bytes; `who` names it for a refusal.
  void Value(std::string value, const std::string& who) {
    if (!out_.refusal.empty()) return;
    const std::string name = InsertedValueName(out_.values.size() + 1);
    std::string text;
    std::string why;
    bool fix_dollar = false;
    if (!reader_.Place(name, text, why, fix_dollar)) {
      out_.refusal = "Not run: unsure place for " + who + " (" + why + ")";
      return;
    }
    if (fix_dollar && !out_.script.empty() && out_.script.back() == '$') {
      out_.script.insert(out_.script.size() - 1, "\\");
    }
    out_.script += text;
    out_.values.push_back(std::move(value));
  }

 private:
  HostCommand& out_;
  std::string uncertain_;
  Reader reader_;
};

std::string Who(char macro) {
  if (macro == 0) return "an inserted text";
  return std::string("$") + macro;
}

// Which span each byte of the line came from (0: the user's own).
std::vector<std::size_t> SpanOfBytes(std::string_view line, const std::vector<TextSpan>& inserted) {
  std::vector<std::size_t> span_of(line.size(), 0);
  for (std::size_t k = 0; k < inserted.size(); ++k) {
    const TextSpan& s = inserted[k];
    for (std::size_t i = s.begin; i < s.end && i < line.size(); ++i) span_of[i] = k + 1;
  }
  return span_of;
}

// The script of a command line: the user's text as it stands, each inserted text and each
// DOS path as a value.
class LineWriter {
 public:
  LineWriter(std::string_view line, const std::vector<TextSpan>& inserted,
             const HostPathOf& host_path)
      : line_(line),
        inserted_(inserted),
        host_path_(host_path),
        span_of_(SpanOfBytes(line, inserted)),
        builder_(line, out_) {}

  HostCommand Write() {
    char prev = 0;  // the character before i when it is one byte, else 0
    for (std::size_t i = 0; i < line_.size();) {
      const std::size_t len = SjisCharLength(line_, i);
      std::string dos;
      const std::size_t end = DosPathAt(i, prev, dos);
      if (end != 0 && host_path_ && WriteHostPath(i, end, dos)) {
        prev = line_[end - 1];
        i = end;
        continue;
      }
      if (span_of_[i] != span_of_[piece_]) Flush(i);
      prev = len == 1 ? line_[i] : 0;
      i += len;
    }
    Flush(line_.size());
    if (!out_.refusal.empty()) {
      out_.script.clear();
      out_.values.clear();
    }
    return std::move(out_);
  }

 private:
  // The end of a DOS path that starts at i (0: none) and that path, as full DOS path.
  std::size_t DosPathAt(std::size_t i, char prev, std::string& dos) const {
    const bool drive = SjisCharLength(line_, i) == 1 && IsAsciiAlpha(line_[i]) &&
                       i + 1 < line_.size() && line_[i + 1] == ':' && !IsAsciiAlnum(prev);
    if (drive && i + 2 < line_.size() && line_[i + 2] == '\\') {
      std::size_t end = i + 3;
      while (end < line_.size() && (span_of_[end] != 0 || !EndsPath(line_[end]))) {
        end += SjisCharLength(line_, end);
      }
      dos = line_.substr(i, end - i);
      return end;
    }
    if (drive && span_of_[i] != 0 && span_of_[i + 1] == span_of_[i] &&
        (i + 2 == line_.size() || span_of_[i + 2] != span_of_[i])) {
      // An inserted "A:" alone (the directory of a file in a drive's root): that root.
      const std::size_t after = i + 2;
      if (after == line_.size() || EndsPath(line_[after]) || line_[after] == '\\') {
        if (after == line_.size() || line_[after] != '\\') {
          dos = std::string(line_.substr(i, 2)) + "\\";
          return after;
        }
      }
    }
    return 0;
  }

  // The DOS path [i, end) as the host path it names; false (nothing written) when it names
  // none.
  bool WriteHostPath(std::size_t i, std::size_t end, const std::string& dos) {
    StatusOr<std::string> found = host_path_(dos);
    if (!found.ok()) {
      if (out_.refusal.empty()) out_.refusal = found.status().message();
      return false;
    }
    std::string host = std::move(*found);
    if (host.empty()) return false;
    Flush(i);
    // The path is named by the first macro inside it, when one is.
    char macro = 0;
    for (std::size_t k = i; k < end && macro == 0; ++k) macro = MacroAt(k);
    builder_.Value(std::move(host), macro != 0 ? Who(macro) : "the path " + SjisToUtf8(dos));
    piece_ = end;
    return true;
  }

  // The text from piece_ to end, all of one span: the user's own, or a value.
  void Flush(std::size_t end) {
    if (end <= piece_) return;
    const std::size_t span = span_of_[piece_];
    if (span == 0) {
      builder_.User(line_.substr(piece_, end - piece_));
    } else {
      std::string value = SjisToUtf8(line_.substr(piece_, end - piece_));
      // A name that begins a word and begins with "-" is no option.
      const char before = piece_ == 0 ? ' ' : line_[piece_ - 1];
      if (value[0] == '-' && (BreaksWord(before) || before == '"' || before == '\'')) {
        value.insert(0, "./");
      }
      builder_.Value(std::move(value), Who(inserted_[span - 1].macro));
    }
    piece_ = end;
  }

  char MacroAt(std::size_t i) const {
    return span_of_[i] == 0 ? char(0) : inserted_[span_of_[i] - 1].macro;
  }

  std::string_view line_;
  const std::vector<TextSpan>& inserted_;
  const HostPathOf& host_path_;
  const std::vector<std::size_t> span_of_;
  HostCommand out_;
  Builder builder_;
  std::size_t piece_ = 0;  // start of the text not yet written
};

}  // namespace

std::string InsertedValueName(std::size_t n) {
  return std::string(kValuePrefix) + std::to_string(n);
}

HostCommand HostCommandLine(std::string_view line, const std::vector<TextSpan>& inserted,
                            const HostPathOf& host_path) {
  return LineWriter(line, inserted, host_path).Write();
}

}  // namespace qiv
