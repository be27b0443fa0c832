#include "textutil/textutil.h"

#include <gtest/gtest.h>

#include "textutil/text_eq.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {
namespace {

TEST(TextToInt, ReadsTheNumberAtTheFront) {
  struct Case {
    std::string_view text;
    std::int16_t value;
  };
  const Case cases[] = {
      {"42", 42},
      {"  42", 42},
      {"\t42", 0},  // a TAB is not skipped
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"-", 0},
      {"+", 0},
      {"$", 0},
      {"-$", 0},
      {"+7x", 7},
      {"12abc", 12},
      {"12 34", 12},
      {"-12", -12},
      {"99999", 32767},
      {"-99999", -32768},
      {"12345678901", 32767},  // cut where the 32-bit value would overflow
      {"-12345678901", -32768},
      {"2147483647", 32767},
      {"-2147483648", -32768},  // 2147483648 does not fit; reads -214748364
      {"$1F", 31},
      {"$ff", 255},
      {"$FFFF", 32767},
      {"$FFFFFFFF", -1},
      {"$FFFFFFFFF", -1},  // the ninth digit would push a bit out; the rest is read
      {"$000000010", 16},  // leading zeros push nothing out
      {"-$10", -16},
      {"$-10", 0},
      {"$1G", 1},
      {"+-5", 0},
      {"007", 7},
      {"\x82\x50", 0},  // a full-width digit is no digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextToInt(c.text), c.value) << "text: \"" << c.text << "\"";
  }
}

TEST(IntToText, Decimal) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(-32768), "-32768");
  EXPECT_EQ(IntToText(1234), "1234");
}

TEST(Padding, FillsToTheWidthButNeverShortens) {
  EXPECT_EQ(PadLeft("abc", 5), "  abc");
  EXPECT_EQ(PadRight("abc", 5), "abc  ");
  EXPECT_EQ(PadLeft("abcdef", 3), "abcdef");
  EXPECT_EQ(PadRight("abcdef", 3), "abcdef");
  EXPECT_EQ(PadLeft("abc", 0), "abc");
  EXPECT_EQ(PadRight("abc", -4), "abc");
  EXPECT_EQ(PadRight("", 300).size(), 255u);  // cut at 255 bytes
  EXPECT_EQ(PadLeft("x", 300).size(), 255u);
}

TEST(TrimBlanks, DropsBlanksAndTabsAtBothEnds) {
  EXPECT_EQ(TrimBlanks("\t a b \t"), "a b");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks(""), "");
  // A full-width blank stays.
  EXPECT_EQ(TrimBlanks(" \x81\x40x\x81\x40 "), "\x81\x40x\x81\x40");
}

TEST(CaseConversion, LeavesDoubleByteCharactersAlone) {
  EXPECT_EQ(LowerCaseText("ABC xyz"), "abc xyz");
  EXPECT_EQ(UpperCaseText("abc XYZ"), "ABC XYZ");
  // 83h 41h is a kanji whose second byte looks like "A".
  EXPECT_EQ(LowerCaseText("\x83\x41"
                          "B"),
            "\x83\x41"
            "b");
  // 83h 61h: second byte looks like "a".
  EXPECT_EQ(UpperCaseText("\x83\x61"
                          "b"),
            "\x83\x61"
            "B");
  // E0h..EFh are lead bytes here; F0h..FCh are not, so their second byte is converted.
  EXPECT_EQ(UpperCaseText("\xEF\x61"), "\xEF\x61");
  EXPECT_EQ(UpperCaseText("\xF0\x61"), "\xF0\x41");
  // Half-width katakana is single-byte and unchanged; the byte after it is converted.
  EXPECT_EQ(UpperCaseText("\xB1"
                          "a"),
            "\xB1"
            "A");
  // A lead byte at the end converts nothing and breaks nothing.
  EXPECT_EQ(UpperCaseText("a\x83"), "A\x83");
}

TEST(SjisCharLength, ALeadByteAndATrailByteAreOneCharacter) {
  const struct {
    std::string_view text;
    std::size_t length;
  } cases[] = {
      {"\x95\x5C", 2},  // 表, its trail byte that of "\"
      {"\xFC\xFC", 2},  // a user-defined character
      {"\x95", 1},      // a lead byte at the end
      {"\x95:", 1},     // before bytes that are no trail byte
      {"\x95 ", 1},    {"\x95\x7F", 1},
      {"\x95\xFD", 1}, {"\xA1\x40", 1},  // half-width katakana is one byte
      {"A\x95", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(SjisCharLength(c.text, 0), c.length) << c.text;
}

TEST(SplitPath, Parts) {
  struct Case {
    std::string_view path, dir, name, ext;
  };
  const Case cases[] = {
      {"C:\\LOG\\ABC.TXT", "C:\\LOG\\", "ABC", ".TXT"},
      {"A.TAR.GZ", "", "A", ".TAR"},
      {"LONGFILENAME.HTML", "", "LONGFILE", ".HTM"},
      {"C:ABC", "C:", "ABC", ""},
      {"C:\\", "C:\\", "", ""},
      {"", "", "", ""},
      {"\\DIR.X\\FILE", "\\DIR.X\\", "FILE", ""},
      // 95h 5Ch ("表") ends in the byte of "\": no split there.
      {"C:\\\x95\x5C.TXT", "C:\\", "\x95\x5C", ".TXT"},
      {"\x95\x5C\\A", "\x95\x5C\\", "A", ""},
      // A lead byte before a byte that is no trail byte is a byte of its own: the ":" splits.
      {"C:\\\x95:X", "C:\\\x95:", "X", ""},
  };
  for (const Case& c : cases) {
    PathParts p = SplitPath(c.path);
    EXPECT_EQ(p.dir, c.dir) << c.path;
    EXPECT_EQ(p.name, c.name) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
    EXPECT_EQ(PathDirPart(c.path), c.dir);
    EXPECT_EQ(PathNamePart(c.path), c.name);
    EXPECT_EQ(PathExtPart(c.path), c.ext);
    EXPECT_EQ(PathWithoutExt(c.path), std::string(c.dir) + std::string(c.name));
  }
}

TEST(SplitPath, DirectoryPartIsCutTo67Bytes) {
  std::string dir = "C:\\" + std::string(70, 'D') + "\\";
  PathParts p = SplitPath(dir + "F.X");
  EXPECT_EQ(p.dir.size(), 67u);
  EXPECT_EQ(p.name, "F");  // the name still starts after the whole directory part
  EXPECT_EQ(p.ext, ".X");
}

TEST(CommaNumber, GroupsInThrees) {
  EXPECT_EQ(CommaNumber(0), "0");
  EXPECT_EQ(CommaNumber(-5), "");
  EXPECT_EQ(CommaNumber(999), "999");
  EXPECT_EQ(CommaNumber(1000), "1,000");
  EXPECT_EQ(CommaNumber(1234567), "1,234,567");
  EXPECT_EQ(CommaNumber(1000000), "1,000,000");
  EXPECT_EQ(CommaNumber(5000000000LL), "5,000,000,000");  // past 32 bits, shown in full
}

TEST(Environment, LookupUpperCasesTheName) {
  const std::vector<std::string> env = {"PATH=C:\\DOS", "COMSPEC=A:\\COMMAND.COM", "lower=x",
                                        "PATHX=no", "\x83\x61=kanji"};
  EXPECT_EQ(GetEnvValue("PATH", env), "C:\\DOS");
  EXPECT_EQ(GetEnvValue("path", env), "C:\\DOS");
  EXPECT_EQ(GetEnvValue("PAT", env), "");
  EXPECT_EQ(GetEnvValue("lower", env), "");  // entries compare byte for byte as stored
  EXPECT_EQ(GetEnvValue("UNSET", env), "");
  EXPECT_EQ(GetEnvValue("\x83\x61", env), "kanji");  // second byte not upper-cased
  std::string long_name(40, 'N');
  const std::vector<std::string> env2 = {std::string(31, 'N') + "=cut"};
  EXPECT_EQ(GetEnvValue(long_name, env2), "cut");
}

TEST(Environment, Expansion) {
  const std::vector<std::string> env = {"COMSPEC=A:\\COMMAND.COM", "A=1", "B=2", "PATH=C:\\BIN",
                                        "SEMI=x;y%z"};
  struct Case {
    std::string_view text, result;
  };
  const Case cases[] = {
      {"%COMSPEC%", "A:\\COMMAND.COM"},
      {"%%", "%"},
      {"100%%", "100%"},
      {"a%b", "a%b"},
      {"x%", "x%"},
      {"%A%%B%", "12"},
      {"%UNSET%", ""},
      {"[%path%]", "[C:\\BIN]"},
      {"%SEMI%%A%", "x;y%z1"},  // values are not expanded again
      {"%A% %B", "1 %B"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvVars(c.text, env), c.result) << c.text;

  const std::vector<std::string> big = {"BIG=" + std::string(255, 'v')};
  EXPECT_EQ(ExpandEnvVars("ab%BIG%%BIG%", big).size(), 255u);
}

}  // namespace
}  // namespace qiv
