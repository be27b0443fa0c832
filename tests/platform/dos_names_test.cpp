/*
 * Pins down the DOS name rules on raw Shift-JIS bytes: valid 8.3 names, upper-casing, short
 * aliases, wildcard matching, path expansion and splitting, packed times, and the cutting of text
 * into lines. The larger sets are tables run by one loop that prints the failing input, so a new
 * rule is a new row. Double-byte characters recur throughout, because a trail byte can equal a
 * backslash or a letter and must be treated as neither. The line tests feed DosLineReader from a
 * callback, so no file is needed.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qiv {
namespace {

TEST(DosNamesTest, ValidNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  // The limits of 8 and 3 count bytes, not characters: five double-byte characters make 10 bytes
  // and fail. Lower case is accepted as it stands.
  const Case cases[] = {
      {"HOSTA", true},
      {"hosta_1.txt", true},
      {"12345678.123", true},
      {"A", true},
      {"~$#!@.{}", true},
      {"123456789", false},
      {"A.1234", false},
      {"A.B.C", false},
      {"A.", false},
      {".A", false},
      {"", false},
      {"A B", false},
      {"A+B", false},
      {"A[1]", false},
      {"A\x1F", false},
      {"A;B", false},
      {"\x95\x5C.TXT", true},                      // 表: its trail byte 5Ch is no "\"
      {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6", true},  // four kanji, 8 bytes
      {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6\x82\xA8", false},
      {"\x95.TXT", false},      // a lead byte without its trail byte
      {"\xB1\xB2.\xB3", true},  // half-width katakana
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidDosName(c.name), c.valid) << c.name;
}

TEST(DosNamesTest, UpperCaseLeavesDoubleByteCharactersAlone) {
  EXPECT_EQ(DosUpper("abc.txt"), "ABC.TXT");
  EXPECT_EQ(DosUpper("\x82\x61x"), "\x82\x61X");  // trail byte "a" stays
  // B1h is a whole character by itself, so the z after it is a letter and folds; taken for a lead
  // byte, it would shield the z.
  EXPECT_EQ(DosUpper("\xB1z"), "\xB1Z");
}

TEST(DosNamesTest, Aliases) {
  struct Case {
    std::string name;
    int n;
    std::string alias;
  };
  // The stem gives up as many bytes as the tail needs to stay within 8: "~1" leaves 6 and "~12"
  // leaves 5. With "a" and three double-byte characters, 6 bytes would split the third, so the
  // stem stops at 5. The last dot starts the extension, and the dot goes when nothing valid
  // follows it.
  const Case cases[] = {
      {"longfilename.html", 1, "LONGFI~1.HTM"},
      {"longfilename.html", 12, "LONGF~12.HTM"},
      {"my.archive.tar.gz", 1, "MYARCH~1.GZ"},
      {"a+b c", 1, "ABC~1"},
      {"+++", 2, "~2"},
      {"HOSTA", 3, "HOSTA~3"},  // a valid name that folds onto another
      {"x.+[]", 1, "X~1"},
      {"\x82\xA0\x82\xA2\x82\xA4\x82\xA6.txt", 1, "\x82\xA0\x82\xA2\x82\xA4~1.TXT"},
      {"a\x82\xA0\x82\xA2\x82\xA4.txt", 1, "A\x82\xA0\x82\xA2~1.TXT"},  // no half kanji
      {"\x95.txt", 1, "~1.TXT"},                                        // lone lead byte dropped
  };
  for (const Case& c : cases) EXPECT_EQ(DosAlias(c.name, c.n), c.alias) << c.name;
}

TEST(DosNamesTest, PatternMatching) {
  struct Case {
    std::string pattern, name;
    bool match;
  };
  // Stem and extension match separately: "*" alone asks for an empty extension and so misses
  // A.TXT, while "*.*" also takes names without one. A "?" may stand for no character at the end
  // of a part.
  const Case cases[] = {
      {"*.*", "HOSTA", true},
      {"*.*", "A.TXT", true},
      {"*", "HOSTA", true},
      {"*", "A.TXT", false},
      {"*.TXT", "A.TXT", true},
      {"*.txt", "A.TXT", true},
      {"H*", "HOSTA", true},
      {"H*A", "HXA", true},
      {"HOSTA_?", "HOSTA_1", true},
      {"HOSTA_?", "HOSTA_", true},
      {"HOSTA_?", "HOSTA_12", false},
      {"?", ".", true},
      {"*.*", "..", true},
      {".", ".", true},
      {".", "..", false},
      {"..", "..", true},
      {"", "A", false},
      {"hosta", "HOSTA", true},
      {"HOSTA", "HOSTAB", false},
      {"LONGFILENAME.TEXT", "LONGFILE.TEX", true},  // cut to 8 and 3
      {"\x82\x61*", "\x82\x61Z", true},
      {"\x82\x61", "\x82\x41", false},  // trail bytes are not folded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DosPattern(c.pattern).Matches(c.name), c.match) << c.pattern << " " << c.name;
  }
}

// Three outcomes stay distinct: a name to look up, an empty string when no listed name can match,
// and no value when wildcards call for a search.
TEST(DosNamesTest, ExactNameOfPatternsWithoutWildcards) {
  EXPECT_EQ(DosPattern("hosta_1").ExactName(), "HOSTA_1");
  EXPECT_EQ(DosPattern("LONGFILENAME.TEXT").ExactName(), "LONGFILE.TEX");
  EXPECT_EQ(DosPattern("A.").ExactName(), "A");
  EXPECT_EQ(DosPattern(".").ExactName(), "");  // only the dot entry, never a listed name
  EXPECT_EQ(DosPattern("A B").ExactName(), "");
  EXPECT_FALSE(DosPattern("A*").ExactName().has_value());
  EXPECT_FALSE(DosPattern("A.?").ExactName().has_value());
}

TEST(DosNamesTest, FullPathExpansion) {
  const std::map<char, std::string> cwd = {{'A', "WORK\\SUB"}, {'B', ""}};
  auto dir = [&cwd](char d) {
    auto it = cwd.find(d);
    // A drive missing from the map counts as being at its root, like B: with its empty entry.
    return it == cwd.end() ? std::string() : it->second;
  };
  struct Case {
    std::string in, out;
  };
  // Relative input starts from the drive's current directory, and ".." stops at the root however
  // often it is repeated.
  const Case cases[] = {
      {"", "A:\\WORK\\SUB"},
      {".", "A:\\WORK\\SUB"},
      {"..", "A:\\WORK"},
      {"..\\..\\..\\..", "A:\\"},
      {"\\", "A:\\"},
      {"\\log\\hosta\\", "A:\\LOG\\HOSTA"},
      {"log/hosta", "A:\\WORK\\SUB\\LOG\\HOSTA"},
      {"b:", "B:\\"},
      {"B:logs", "B:\\LOGS"},
      {"c:\\x", "C:\\X"},
      {"A:\\.\\LOG\\.\\X\\..\\Y", "A:\\LOG\\Y"},
      {"A:\\LONGFILENAME.TEXT", "A:\\LONGFILE.TEX"},
      {"A:\\\x95\x5C\\b", "A:\\\x95\x5C\\B"},  // 表 is not split at its trail byte
      {"A:\\\x82\x61x", "A:\\\x82\x61X"},
      {"A:\\HOSTA_", "A:\\HOSTA_"},
      {"A:\\HOSTA#", "A:\\HOSTA#"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandDosPath(c.in, 'A', dir).str(), c.out) << c.in;
}

// The directory part keeps its closing backslash or colon, so joining it to the pattern gives back
// the input.
TEST(DosNamesTest, SearchPathSplit) {
  SearchPath a = SplitSearchPath("A:\\LOG\\*.*");
  EXPECT_EQ(a.dir, "A:\\LOG\\");
  EXPECT_EQ(a.pattern, "*.*");
  SearchPath b = SplitSearchPath("A:*.TXT");
  EXPECT_EQ(b.dir, "A:");
  EXPECT_EQ(b.pattern, "*.TXT");
  SearchPath c = SplitSearchPath("\x95\x5C*");
  EXPECT_EQ(c.dir, "");
  EXPECT_EQ(c.pattern, "\x95\x5C*");
}

TEST(DosNamesTest, PackedTimeIsClamped) {
  // The year counts from 1980 and seconds are halved: 1995 gives 15, and 31 seconds give 15.
  EXPECT_EQ(PackDosTime(1995, 6, 15, 13, 45, 31),
            (15u << 25 | 6u << 21 | 15u << 16) | (13u << 11 | 45u << 5 | 15u));
  EXPECT_EQ(PackDosTime(1970, 1, 1, 0, 0, 0), PackDosTime(1980, 1, 1, 0, 0, 0));
  // A year out of range moves the whole date and time to the limit, not the year alone.
  EXPECT_EQ(PackDosTime(2200, 3, 3, 3, 3, 3), PackDosTime(2107, 12, 31, 23, 59, 58));
  EXPECT_EQ(PackDosTime(2107, 12, 31, 23, 59, 59), PackDosTime(2107, 12, 31, 23, 59, 58));
}

// The lines of a text read through a tiny buffer.
std::vector<std::string> Lines(std::string_view text, std::size_t keep = 255) {
  std::size_t pos = 0;
  DosLineReader r(
      [&](char* buf, std::size_t n) {
        // At most three bytes a call makes line ends straddle reads: "\r\n\r\n" arrives as
        // "\r\n\r" and then "\n", which must still give two lines. At the end of the text the
        // count is 0.
        std::size_t k = std::min<std::size_t>({n, 3, text.size() - pos});
        std::copy_n(text.data() + pos, k, buf);
        pos += k;
        return static_cast<long>(k);
      },
      16);
  std::vector<std::string> out;
  std::string line;
  while (r.Next(line, keep) == TextFile::Read::kLine) out.push_back(line);
  return out;
}

TEST(DosNamesTest, LineRules) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("a\r\nb\rc\nd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(Lines("a\r\n"), (V{"a"}));
  EXPECT_EQ(Lines("\r\n\r\n"), (V{"", ""}));
  // The first CR ends "a" alone; the second pairs with the LF and ends one empty line.
  EXPECT_EQ(Lines("a\r\r\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(Lines("a\r\nb\x1A\r\nc"), (V{"a", "b"}));
  // The literal is split because a hex escape would otherwise swallow the following "a" as another
  // digit.
  EXPECT_EQ(Lines("\x1A"
                  "a"),
            V{});
  EXPECT_EQ(Lines(""), V{});
  // Bytes past the limit are dropped up to the line's end, not handed out as a further line.
  EXPECT_EQ(Lines("abcdefgh\r\nxy", 3), (V{"abc", "xy"}));
  EXPECT_EQ(Lines("abcd\x1A"
                  "efg",
                  2),
            (V{"ab"}));
  EXPECT_EQ(Lines(std::string(300, 'x') + "\r\nz").at(0).size(), 255u);
}

TEST(DosNamesTest, ReadFaultIsReported) {
  int calls = 0;
  DosLineReader r(
      [&](char* buf, std::size_t) {
        if (calls++ > 0) return -1L;
        buf[0] = 'a';
        buf[1] = '\n';
        buf[2] = 'b';
        return 3L;
      },
      16);
  std::string line;
  EXPECT_EQ(r.Next(line, 255), TextFile::Read::kLine);
  // The "b" already read has no line end when the read fails, so it is not passed off as a last
  // line.
  EXPECT_EQ(r.Next(line, 255), TextFile::Read::kError);
  EXPECT_EQ(r.Next(line, 255), TextFile::Read::kError);
}

}  // namespace
}  // namespace qiv
