/*
 * Runs Shift-JIS byte strings through SjisTextWriter and compares the UTF-8 text it appends with
 * what each case wants. Show builds a new glyph table and writer each time, feeds the input and
 * then calls Finish, which has to come last. Each case runs whole and again byte by byte, so the
 * text must not depend on where a Feed call ends.
 */
#include "platform/terminal/sjis_text.h"

#include <gtest/gtest.h>

namespace qiv {
namespace {

std::string Show(std::string_view sjis, std::size_t piece = 0) {
  EnsureUtf8Locale();
  GlyphTable glyphs(false);
  SjisTextWriter w(glyphs);
  std::string out;
  if (piece == 0) {
    w.Feed(sjis, out);
  } else {
    for (std::size_t i = 0; i < sjis.size(); i += piece) w.Feed(sjis.substr(i, piece), out);
  }
  // A lead byte at the end of a piece may still get its trail byte, so the 81h of "ok\x81" comes
  // out only here.
  w.Finish(out);
  return out;
}

TEST(SjisTextWriter, TheScreensGlyphsAndLineEnds) {
  struct Case {
    const char* label;
    std::string in, want;
  } cases[] = {
      {"kanji and kana", "\x83\x8D\x83O \xB6\xC5", "\u30ED\u30B0 \uFF76\uFF85"},
      {"CR LF, lone CR, LF", "a\r\nb\rc\nd", "a\nb\nc\nd"},
      {"Ctrl-Z ends the text",
       "log\x1A"
       "after",
       "log"},
      {"escape shows as its picture", "\x1B[31mred", "\u241B[31mred"},
      {"TAB stays", "a\tb", "a\tb"},
      {"NEC row 9 and 10 are one-cell", "\x85\x40\x85\x9F", "!\uFF61"},
      {"NEC row 13", "\x87\x40", "\u2460"},
      {"a pair with no form, and the text goes on", "\x86\x40 rest", "\u3013 rest"},
      {"PC-98 line characters", "\x98 \x95 \x99\n", "\u250C \u2500 \u2510\n"},
      {"a lead byte without trail goes on", "\x81\nok", "\u2582\nok"},
      {"a lead byte at the very end", "ok\x81", "ok\u2582"},
      {"F0h and above are single", "\xF0\xFC", "\u2573\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(c.in), c.want) << c.label;
    // Read in pieces of one byte, the same text.
    EXPECT_EQ(Show(c.in, 1), c.want) << c.label << " (byte by byte)";
  }
}

}  // namespace
}  // namespace qiv
