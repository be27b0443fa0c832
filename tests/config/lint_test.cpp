// The configuration checked line by line: what the reader ignores or may misread is listed with
// its line number, and the reading of the file stays what it is.
#include "config/lint.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "doubles/memory_dos.h"

namespace qiv {
namespace {

std::vector<std::string> Block(std::vector<std::string> lines) {
  lines.insert(lines.begin(), "!QIVF");
  lines.push_back("*!");
  return lines;
}

// The finding of line `line` (numbered in the file, "!QIVF" being line 1), or "".
std::string WhyAt(const std::vector<ConfigFinding>& f, int line) {
  for (const ConfigFinding& x : f) {
    if (x.line == line) return x.why;
  }
  return "";
}

TEST(ConfigLint, IgnoredAndMisreadLinesAreListedWithTheirNumbers) {
  const struct {
    std::string line;
    std::string why;  // a part of the reason; "" for a line read as written
  } cases[] = {
      {"OZ 5", "unknown option letter Z"},
      {"FROB 1", "fits no line class"},
      {"[NOPE] #E", "unknown key name \"NOPE\""},
      {"OH yes", "value \"YES\" is not a number"},
      {"OH", "no value"},
      {"OW 3+x", "\"X\" is not a number"},
      {"AT 7", "unknown attribute letter T"},
      {"AB 6+1024", ""},
      {"AB $202", ""},
      {"[UP] #E #^ #A", ""},
      {"[RET]#M#N#@", ""},
      {"[UP] #E #^ #A #X", "after the third action name is ignored"},
      {"[UP] #E #V", "unknown action code \"#V\""},
      {"[UP] #3", "has no action"},
      {"[UPX] #E", "no \"]\" after the key name UP"},
      {"[F1] #F", "unknown key name \"F1\""},
      {"[;", "fits no line class"},
      {"[F21] #P", "outside 1 to 20"},
      {"[F01] 'MENU'", "a label needs the action name before it"},
      {"[F01] #U MENU", "is no label"},
      {"[F02] #P 'QUIT PROGRAM'", "cut to 6 bytes"},
      {"[F03] #P 'QUIT'", ""},
      {"&- x", "no digit or letter"},
      {"&a dir", ""},
      {"&A echo $Q $C", "unknown macro \"$Q\""},
      {"&B ls $c $$Q $_$k 5$ $[a $Q in the comment", ""},
      {"&C ls $[", "unknown macro \"$[\""},
      {"<*.TXT &A", "no pattern between"},
      {"<*.TXT> &A &Z &Q", "after the second action name is ignored"},
      {"FMASKS *.TXT", "read as FMASK followed by the pattern \"S\""},
      {"DMASK ABCDEFGHIJKLMN", "cut to 12 bytes"},
      {"LOGDIR=C:\\LOG", "read as \"=C:\\LOG\""},
      {"  ; a comment after blanks", ""},
  };
  for (const auto& c : cases) {
    const std::vector<ConfigFinding> f = LintConfigLines(Block({"[ESC] #P", c.line}), {}, false);
    const std::string why = WhyAt(f, 3);
    if (c.why.empty()) {
      EXPECT_EQ(why, "") << c.line;
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << c.line << " -> " << why;
    }
  }
}

TEST(ConfigLint, FileWideFindings) {
  // No block at all, and a block without a single key line.
  std::vector<ConfigFinding> f = LintConfigLines({"LOGDIR A:\\LOG", "OS 1"}, {}, false);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].line, 0);
  EXPECT_NE(f[0].why.find("no line \"!QIVF\""), std::string::npos);
  f = LintConfigLines(Block({"OS 1"}), {}, false);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(f[0].why.find("no key binding line"), std::string::npos);

  // The second LOGDIR line, every LOGDIR line when the command line names one; 31 patterns;
  // a 21st association.
  f = LintConfigLines(Block({"[ESC] #P", "LOGDIR A:\\LOG", "LOGDIR B:\\LOG"}), {}, false);
  EXPECT_NE(WhyAt(f, 4).find("line 3 set the log directory"), std::string::npos);
  f = LintConfigLines(Block({"[ESC] #P", "LOGDIR A:\\LOG"}), {}, true);
  EXPECT_NE(WhyAt(f, 3).find("the command line names"), std::string::npos);
  std::vector<std::string> lines = {"[ESC] #P"};
  for (int i = 0; i < 31; ++i) lines.push_back("DMASK P" + std::to_string(i));
  for (int i = 0; i < 21; ++i) lines.push_back("<*.T" + std::to_string(i) + "> &A");
  lines.push_back("&A view");
  f = LintConfigLines(Block(lines), {}, false);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].line, 33);  // "!QIVF", the ESC line, 31 DMASK lines
  EXPECT_EQ(f[1].line, 54);

  // Lines after the block, a comment line, and the variables of the environment.
  f = LintConfigLines({"FROB", "!qivf", "[ESC] #P", "; FROB", "O%X%1", "*! end", "FROB"}, {"X=H"},
                      false);
  EXPECT_TRUE(f.empty()) << f[0].why;
}

TEST(ConfigLint, AUserCommandWithoutACommandLineIsListedWhereItIsFirstNamed) {
  // &V is bound twice and never given a command; &T is given one after the key names it; &9
  // only by a rule, with a finding of its own on that line; #@ names nothing.
  const std::vector<ConfigFinding> f =
      LintConfigLines(Block({"[ESC] #P", "[V] &V", "[F06] &V 'VIEW'", "[T] &T #@", "&T less $C",
                             "<*.TXT> &9 &M &Q"}),
                      {}, false);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].line, 3);
  EXPECT_NE(f[0].why.find("&V has no command line"), std::string::npos) << f[0].why;
  EXPECT_EQ(f[1].line, 7);
  EXPECT_NE(f[1].why.find("after the second action name"), std::string::npos) << f[1].why;
  EXPECT_NE(f[2].why.find("&9 has no command line"), std::string::npos) << f[2].why;
  EXPECT_NE(f[3].why.find("&M has no command line"), std::string::npos) << f[3].why;
}

TEST(ConfigLint, TheFileIsReadAsTheReaderReadsIt) {
  MemoryDos dos;
  dos.AddDrive('A');
  dos.SetCurrent("A:\\");
  dos.AddFile("A:\\Q.CFG",
              "text\r\n!QIVF\r\n[ESC] #P\r\nOZ 5\r\n\x1A"
              "FROB\r\n");
  const std::vector<ConfigFinding> f = LintConfigFile(dos, "A:\\Q.CFG", false);
  ASSERT_EQ(f.size(), 1u);  // the Ctrl-Z ends the file before FROB
  EXPECT_EQ(f[0].line, 4);
  EXPECT_EQ(FormatFindings(f, "/home/u/q.cfg"),
            "/home/u/q.cfg:4: OZ 5: unknown option letter Z (the letters are G T S J P L D H M and "
            "W): ignored\n");
}

// A line's control bytes reach the terminal as visible \xNN text, never as control codes: a file
// found in an archive's directory cannot set the terminal's title or colours through the check.
TEST(ConfigLint, ControlBytesOfALineAreShownVisibly) {
  const std::vector<ConfigFinding> f =
      LintConfigLines({"!QIVF", "[ESC] #P", "FROB \x1b[31mRED\x1b]0;T\x07 \x7f\tend"}, {}, false);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(FormatFindings(f, "/h/q\x1b.cfg"),
            "/h/q\\x1B.cfg:3: FROB \\x1B[31mRED\\x1B]0;T\\x07 \\x7F\\x09end: fits no line class "
            "(LOGDIR, FMASK, DMASK, MESOPT, O, A, [, &, <): ignored\n");
}

// text (UTF-8) in another encoding, through the C library's converter.
std::string Encoded(const std::string& text, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to;
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t in_left = text.size();
  char* o = out.data();
  std::size_t o_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &o, &o_left), static_cast<std::size_t>(-1)) << to;
  iconv(cd, nullptr, nullptr, &o, &o_left);  // back to ASCII at the end (ISO-2022-JP)
  iconv_close(cd);
  out.resize(out.size() - o_left);
  return out;
}

// A file in an encoding the reader does not know is named by what it most likely is, at the
// first line that shows it; the same file in Shift-JIS or UTF-8 is read as written.
TEST(ConfigLint, AFileNeitherShiftJisNorUtf8IsNamed) {
  const std::string cfg =
      "; qiv98 の設定\r\n"
      "!QIVF\r\n"
      "[ESC] #P\r\n"
      "[F01] #M '表示'\r\n"
      "&V qiv98 --cat $C | less $[ログを見る\r\n"
      "*!\r\n";
  // Half-width katakana alone, as PC-98 files often have them; its bytes pair up as EUC-JP would.
  const std::string kana_only = "!QIVF\r\n[ESC] #P\r\n&V less $C $[ﾗｲﾌﾞﾗﾘ･ﾘｽﾄ\r\n*!\r\n";
  const struct {
    std::string bytes;
    std::string name;  // "" for a file read as written
    int line;
  } cases[] = {
      {Encoded(cfg, "EUC-JP"), "EUC-JP", 1},
      {Encoded(cfg, "ISO-2022-JP"), "ISO-2022-JP", 1},
      {Encoded(cfg, "UTF-16LE"), "UTF-16", 1},
      {"\xFF\xFE" + Encoded(cfg, "UTF-16LE"), "UTF-16", 1},
      {Encoded("!QIVF\r\n[ESC] #P\r\n&V less $C $[見る\r\n", "UTF-16BE"), "UTF-16", 1},
      {Encoded("!QIVF\r\n[ESC] #P\r\n&V less $C $[ログを見る\r\n", "EUC-JP"), "EUC-JP", 3},
      {Encoded(cfg, "CP932"), "", 0},
      {cfg, "", 0},
      {Encoded(kana_only, "CP932"), "", 0},
  };
  for (const auto& c : cases) {
    MemoryDos dos;
    dos.AddDrive('A');
    dos.SetCurrent("A:\\");
    dos.AddFile("A:\\Q.CFG", c.bytes);
    const std::vector<ConfigFinding> f = LintConfigFile(dos, "A:\\Q.CFG", false);
    if (c.name.empty()) {
      EXPECT_TRUE(f.empty()) << FormatFindings(f, "q.cfg");
      continue;
    }
    ASSERT_FALSE(f.empty()) << c.name;
    EXPECT_EQ(f[0].line, c.line) << c.name;
    EXPECT_NE(f[0].why.find("looks like " + c.name + ","), std::string::npos) << f[0].why;
  }
}

}  // namespace
}  // namespace qiv
