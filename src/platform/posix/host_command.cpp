#include "platform/posix/host_command.h"

#include <cstdint>

#include "platform/encoding.h"
#include "textutil/sjis.h"

namespace qiv {
namespace {

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool EndsPath(char c) {
  return c == ' ' || c == '\t' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '|';
}

// Where the shell stands while it reads the user's text.
enum class Frame { kTop, kParen, kBack, kDouble, kSingle };

class ShellReader {
 public:
  // The user's own text (UTF-8, as the shell reads it).
  void User(std::string_view text, std::string& out) {
    out.append(text);
    for (char c : text) Step(c);
  }

  // A text that must stay one literal where it stands.
  void Literal(std::string_view text, std::string& out) {
    if (text.empty()) return;
    const Frame f = stack_.back();
    std::string q;
    // The user's last byte would join the literal: a backslash is made to stand for itself, a
    // "$" is kept away from it by an empty quoted text.
    if (escape_) {
      q.push_back('\\');
      escape_ = false;
    }
    if (dollar_ && f != Frame::kSingle) q += f == Frame::kDouble ? "\"\"" : "''";
    dollar_ = false;
    if (f == Frame::kSingle) {
      AppendSingleQuoted(text, q);
    } else if (f == Frame::kDouble) {
      for (char c : text) {
        if (c == '$' || c == '`' || c == '"' || c == '\\') q.push_back('\\');
        q.push_back(c);
      }
    } else {
      q.push_back('\'');
      AppendSingleQuoted(text, q);
      q.push_back('\'');
    }
    // A backquoted command's text is read once more before it runs, with \\, \` and \$ taken
    // as the bytes they escape.
    for (Frame g : stack_) {
      if (g != Frame::kBack) continue;
      std::string b;
      for (char c : q) {
        if (c == '\\' || c == '`' || c == '$') b.push_back('\\');
        b.push_back(c);
      }
      q.swap(b);
    }
    out += q;
  }

 private:
  static void AppendSingleQuoted(std::string_view text, std::string& q) {
    for (char c : text) {
      if (c == '\'') {
        q += "'\\''";
      } else {
        q.push_back(c);
      }
    }
  }

  void Step(char c) {
    const Frame f = stack_.back();
    const bool after_dollar = dollar_;
    dollar_ = false;
    if (f == Frame::kSingle) {
      if (c == '\'') stack_.pop_back();
      return;
    }
    if (escape_) {
      escape_ = false;
      return;
    }
    switch (c) {
      case '\\':
        escape_ = true;
        return;
      case '$':
        dollar_ = true;
        return;
      case '`':
        if (f == Frame::kBack) {
          stack_.pop_back();
        } else {
          stack_.push_back(Frame::kBack);
        }
        return;
      case '"':
        if (f == Frame::kDouble) {
          stack_.pop_back();
        } else {
          stack_.push_back(Frame::kDouble);
        }
        return;
      default:
        break;
    }
    if (f == Frame::kDouble) {
      if (c == '(' && after_dollar) stack_.push_back(Frame::kParen);
      return;
    }
    if (c == '\'') {
      stack_.push_back(Frame::kSingle);
    } else if (c == '(') {
      stack_.push_back(Frame::kParen);
    } else if (c == ')' && f == Frame::kParen) {
      stack_.pop_back();
    }
  }

  std::vector<Frame> stack_{Frame::kTop};
  bool escape_ = false;  // an unquoted backslash waits for the byte it escapes
  bool dollar_ = false;  // the last byte was an unquoted "$"
};

}  // namespace

std::string HostCommandLine(std::string_view line, const std::vector<TextSpan>& inserted,
                            const HostPathOf& host_path) {
  std::vector<bool> from_macro(line.size(), false);
  for (const TextSpan& s : inserted) {
    for (std::size_t i = s.begin; i < s.end && i < line.size(); ++i) from_macro[i] = true;
  }
  std::string out;
  ShellReader sh;
  std::size_t piece = 0;  // start of the piece not yet written
  bool piece_inserted = line.empty() ? false : from_macro[0];
  auto flush = [&](std::size_t end) {
    if (end <= piece) return;
    const std::string text = SjisToUtf8(line.substr(piece, end - piece));
    if (piece_inserted) {
      sh.Literal(text, out);
    } else {
      sh.User(text, out);
    }
    piece = end;
  };

  char prev = 0;  // the character before i when it is one byte, else 0
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t len = SjisCharLength(line, i);
    if (len == 1 && i + 2 < line.size() && line[i + 1] == ':' && line[i + 2] == '\\' &&
        ((line[i] >= 'A' && line[i] <= 'Z') || (line[i] >= 'a' && line[i] <= 'z')) &&
        !IsAsciiAlnum(prev)) {
      // A DOS absolute path: it ends at the first byte of the user's text that ends a path.
      std::size_t end = i + 3;
      while (end < line.size() && (from_macro[end] || !EndsPath(line[end]))) {
        end += SjisCharLength(line, end);
      }
      std::string host = host_path ? host_path(line.substr(i, end - i)) : std::string();
      if (!host.empty()) {
        flush(i);
        sh.Literal(host, out);
        piece = end;
        prev = line[end - 1];
        i = end;
        if (i < line.size()) piece_inserted = from_macro[i];
        continue;
      }
    }
    if (from_macro[i] != piece_inserted) {
      flush(i);
      piece_inserted = from_macro[i];
    }
    prev = len == 1 ? line[i] : 0;
    i += len;
  }
  flush(line.size());
  return out;
}

}  // namespace qiv
