/*
 * Sorts configuration lines: the block tests take the line as written, while classifying needs the
 * upper-cased text from PrepareConfigLine, since the heads in kLineClasses are matched
 * case-sensitively.
 */
#include "config/line_classes.h"

#include "textutil/textutil.h"

namespace qiv {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool Fits(const LineClassRow& row, std::string_view p) {
  switch (row.rule) {
    case HeadRule::kKeyword:
      return StartsWith(p, row.head);
    case HeadRule::kFunctionKey:
      // The size test must come first, as it guards p[2] and p[4]. "[F]#]" is refused here because
      // p[2] is "]", and falls to the later "[" row as a binding of the F key.
      return p.size() >= 5 && StartsWith(p, row.head) && p[2] != ']' && p[4] == ']';
    case HeadRule::kFirstByte:
      // Two bytes at least, so that a parser may read p[1] unchecked.
      return p.size() >= 2 && StartsWith(p, row.head);
  }
  return false;
}

}  // namespace

bool IsBlockStart(std::string_view line) {
  return UpperCaseText(line.substr(0, 5)) == std::string_view("!QIVF");
}

bool IsBlockEnd(std::string_view line) {
  return StartsWith(line, "*!") || IsBlockStart(line);
}

PreparedLine PrepareConfigLine(std::string_view line, const std::vector<std::string>& env) {
  // A comment may follow any setting; expansion comes after the cut, so values of variables
  // may hold ";".
  PreparedLine l;
  l.raw = ExpandEnvVars(line.substr(0, line.find(';')), env);
  l.prepared = UpperCaseText(l.raw);
  return l;
}

LineClass ClassifyConfigLine(std::string_view prepared) {
  for (const LineClassRow& row : kLineClasses) {
    if (Fits(row, prepared)) return row.line_class;
  }
  return LineClass::kIgnored;
}

std::string_view LineClassHead(LineClass c) {
  for (const LineClassRow& row : kLineClasses) {
    if (row.line_class == c) return row.head;
  }
  // kIgnored has no row, so it ends here.
  return {};
}

}  // namespace qiv
