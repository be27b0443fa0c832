// What --grep finds: hits on Shift-JIS character boundaries only, checked against the text the
// project's own decoder shows (the same as qiv98 --cat), for fixed strings and patterns alike.
#include <gtest/gtest.h>

#include <cwctype>
#include <random>
#include <string>
#include <vector>

#include "platform/terminal/glyphs.h"
#include "platform/terminal/sjis_text.h"
#include "search/grep_fixture.h"
#include "search/matcher.h"

namespace qiv {
namespace {

using testing::Grep;
using testing::Sj;

// Decodes one line with a writer of its own, so nothing held over from one line can change how the
// next is read. Finish comes after Feed because a line may end in a lone lead byte, as in the
// "abc\x88" case, with no trail byte to complete it.
std::string ShownText(std::string_view sjis) {
  GlyphTable glyphs(false);
  SjisTextWriter w(glyphs);
  std::string out;
  w.Feed(sjis, out);
  w.Finish(out);
  return out;
}

// UTF-8 text with every letter in one case (the lower case of its upper case: ſ is s).
std::string Folded(std::string_view utf8) {
  // Must run before the first towupper: both case calls follow LC_CTYPE, and in the plain C locale
  // letters such as Д would stay unfolded.
  EnsureUtf8Locale();
  std::string out;
  for (char32_t cp : CodePoints(utf8)) {
    // Upper case first joins forms that lower case alone keeps apart: ς and σ both become Σ and
    // then σ, while towlower(ς) by itself stays ς.
    const auto upper = static_cast<wint_t>(std::towupper(static_cast<wint_t>(cp)));
    AppendUtf8(out, static_cast<char32_t>(std::towlower(upper)));
  }
  return out;
}

// The pattern of a fixed string for the default (regular expression) mode.
std::string Quoted(std::string_view s) {
  // Going byte by byte is enough: every byte of a multi-byte UTF-8 character is 80h or above, so
  // it can't equal one of these ASCII signs. "x[" becomes "x\[".
  std::string out;
  for (char c : s) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The two texts differ in encoding: `line` goes into the file as it stands, `pattern` goes on the
// command line. `matches` is what both the decoder and the search are held to.
struct Case {
  const char* what;
  std::string line;     // Shift-JIS bytes of one line
  std::string pattern;  // UTF-8, as typed
  bool ignore_case;
  bool matches;
};

// Many rows are traps for a plain byte search. In 88h 88h 9Fh the bytes of 亜 (88h 9Fh) start at
// the second byte, but the first two bytes are already one character, so there is no hit. A line
// must hold no line break, since the test counts matching lines.
std::vector<Case> Cases() {
  return {
      {"ソ ends in 5Ch: no backslash inside it", Sj("ソフト"), "\\", false, false},
      {"a backslash of its own", "C:\\DOS", "\\", false, true},
      {"表 ends in 5Ch too", Sj("表示"), "\\", false, false},
      {"ソ itself", Sj("ソソ"), "ソ", false, true},
      {"83h 5Ch across a trail byte and a backslash", "\x81\x83\\", "ソ", false, false},
      {"亜 after a kanji whose trail byte is 88h", "\x88\x88\x9F", "亜", false, false},
      {"亜 on a boundary after that kanji", "\x88\x88\x88\x9F", "亜", false, true},
      {"half-width katakana", "\xBF\xCC\xC4", "ｿ", false, true},
      {"half-width ｿ is not ソ", Sj("ソ"), "ｿ", false, false},
      {"JIS row 9 shows as ASCII", "\x85\x60\x85\x61", "AB", false, true},
      {"half ASCII, half row 9", "A\x85\x61", "AB", false, true},
      {"JIS row 10 shows as half-width katakana", "\x85\xBD", "ｿ", false, true},
      {"full-width Ａ is not A", Sj("ＡＢ"), "A", false, false},
      {"the trail byte of Ａ is no backquote", Sj("Ａ"), "`", false, false},
      {"the trail byte of the ideographic space is no @", Sj("　"), "@", false, false},
      {"NEC row 13 circled one", "\x87\x40", "①", false, true},
      {"NEC row 13 twin of a row 2 symbol", "\x87\x90", "≒", false, true},
      {"row 2 form of the same symbol", "\x81\xE0", "≒", false, true},
      {"a lone lead byte at the end of the line", "abc\x88", "c", false, true},
      {"F0h is a single byte on this screen", "\xF0@", "@", false, true},
      {"@ as the trail byte of a kanji", "\x88\x40", "@", false, false},
      {"kanji in the middle of a line", Sj("雑談会議室へようこそ"), "会議", false, true},
      {"-i folds full-width letters", Sj("ＮＩＦＴＹ"), "ｎｉｆｔｙ", true, true},
      {"full-width letters keep their case without -i", Sj("ＮＩＦＴＹ"), "ｎｉｆｔｙ", false,
       false},
      {"-i folds ASCII letters", "Nifty-Serve", "NIFTY", true, true},
      {"-i folds row 9 letters too", "\x85\x8E\x85\x89", "NI", true, true},
      {"-i does not make half-width full-width", Sj("ＮＩ"), "NI", true, false},
      {"-i: the trail byte of a kanji is no letter", "\x88\x71\x88\x51", "q", true, false},
      {"-i: a letter after a kanji whose trail byte is one",
       "\x88\x71"
       "Q",
       "q", true, true},
      {"-i: @ is no upper-case backquote", "@1", "`1", true, false},
      {"-i: [ is no upper-case {", "x[", "x{", true, false},
      {"-i: the long s is an s, which Shift-JIS has", "cash", "ſh", true, true},
  };
}

TEST(GrepMatch, TableOfBoundaryCasesAgreesWithTheShownText) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    // The expected answer is first checked against the decoder alone, so a wrong row shows up as a
    // fault of the table and not of the search. With -i both sides are folded.
    const bool shown = c.ignore_case
                           ? Folded(ShownText(c.line)).find(Folded(c.pattern)) != std::string::npos
                           : ShownText(c.line).find(c.pattern) != std::string::npos;
    EXPECT_EQ(shown, c.matches) << "the table itself is wrong";
    for (bool fixed : {true, false}) {
      SCOPED_TRACE(fixed ? "-F" : "regular expression");
      MemoryDos dos;
      dos.AddDrive('A');
      // The lines around the case must not contain its pattern, because the count is expected to
      // be exactly 0 or 1: a row looking for "s" would also hit "first" and "last".
      dos.AddFile("A:\\LOG\\H\\H_1", "first\r\n" + c.line + "\r\nlast\r\n");
      std::vector<std::string> args;
      if (fixed) args.push_back("-F");
      if (c.ignore_case) args.push_back("-i");
      args.push_back("-c");
      args.push_back(fixed ? c.pattern : Quoted(c.pattern));
      const testing::GrepRun r = Grep(dos, args);
      EXPECT_EQ(r.out, c.matches ? "A:\\LOG\\H\\H_1:1\n" : "A:\\LOG\\H\\H_1:0\n");
      EXPECT_EQ(r.status, c.matches ? 0 : 1);
    }
  }
}

// Random lines of characters that trip byte searches, and patterns cut from what they show:
// every line the search reports shows the pattern, and every line that shows it is reported.
TEST(GrepMatch, FixedStringsFindExactlyTheLinesThatShowThem) {
  // Some pieces are lone lead bytes, so characters also form across the joins: 83h followed by a
  // backslash reads as ソ. What a line shows therefore has to come from ShownText, not from the
  // list of pieces.
  const std::vector<std::string> pieces = {
      Sj("ソ"),   Sj("表"),   "\\",       "A",        "B",      "a",      "\x85\x60", "\x85\x61",
      "\x87\x40", "\x81\xE0", "\x87\x90", "\xBF",     Sj("亜"), "\x88",   "\x88\x88", "\xF0",
      "@",        Sj("Ａ"),   Sj("ａ"),   " ",        Sj("会"), Sj("議"), "\x83",     "\x81\x83",
      "\t",       "\x01",     "b",        "\x88\x61", "`"};
  // The fixed seed gives the same lines and patterns on every run, so a failure can be repeated.
  std::mt19937 rng(22);
  // Gives 0 to n - 1; n must not be 0.
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (int round = 0; round < 60; ++round) {
    std::vector<std::string> lines;
    std::string file;
    for (int i = 0; i < 40; ++i) {
      std::string line;
      const std::size_t n = pick(12);
      for (std::size_t k = 0; k < n; ++k) line += pieces[pick(pieces.size())];
      lines.push_back(line);
      // Both line ends occur, so a lead byte at the end of a line is met by LF as well as by CR.
      // No piece holds either byte, so lines[i] stays line i + 1 of the file.
      file += line + (i % 3 == 0 ? "\n" : "\r\n");
    }
    // A pattern: a piece of what some line shows, one to four code points.
    const std::string source = ShownText(lines[pick(lines.size())]);
    // A line of no pieces shows nothing to cut from, and pick would then be called with 0 below.
    if (source.empty()) continue;
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < source.size();) {
      starts.push_back(i);
      const std::size_t len = Utf8SequenceLength(source, i);
      // A length of 0 still moves on by one byte, or the loop would not end.
      i += len == 0 ? 1 : len;
    }
    // The end of the text closes the last code point, so a cut can run up to it.
    starts.push_back(source.size());
    const std::size_t from = pick(starts.size() - 1);
    // Takes one to four code points, cut short at the end. With 3 code points `starts` has 4
    // entries; from = 2 and a pick of 3 give min(3, 6) = 3, so just the last one is taken.
    const std::size_t to = std::min(starts.size() - 1, from + 1 + pick(4));
    const std::string pattern = source.substr(starts[from], starts[to] - starts[from]);
    SCOPED_TRACE("pattern " + pattern);

    std::string expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (ShownText(lines[i]).find(pattern) != std::string::npos) {
        expected += std::to_string(i + 1) + "\n";
      }
    }
    std::string expected_folded;  // with -i
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (Folded(ShownText(lines[i])).find(Folded(pattern)) != std::string::npos) {
        expected_folded += std::to_string(i + 1) + "\n";
      }
    }
    MemoryDos dos;
    dos.AddDrive('A');
    dos.AddFile("A:\\LOG\\H\\H_1", file);
    for (bool fixed : {true, false}) {
      for (bool ignore_case : {false, true}) {
        std::vector<std::string> args = {"--json"};
        if (fixed) args.push_back("-F");
        if (ignore_case) args.push_back("-i");
        args.push_back(fixed ? pattern : Quoted(pattern));
        const testing::GrepRun r = Grep(dos, args);
        std::string got;
        // Collects the number after each "line": key up to the next comma, so "line":12, adds
        // "12\n", the form of the expected lists. Order and repeats count too. No piece holds a
        // double quote, so the text of a line can't pass for the key.
        for (std::size_t at = 0; (at = r.out.find("\"line\":", at)) != std::string::npos;) {
          at += 7;
          got += r.out.substr(at, r.out.find(',', at) - at) + "\n";
        }
        EXPECT_EQ(got, ignore_case ? expected_folded : expected)
            << (fixed ? "-F" : "regular expression") << (ignore_case ? " -i" : "");
      }
    }
  }
}

}  // namespace
}  // namespace qiv
