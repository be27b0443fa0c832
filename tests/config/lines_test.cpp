// The line parsers, driven through ParseConfigLine as the file reader hands lines on.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "textutil/text_eq.h"

namespace qiv {
namespace {

// Literal configuration lines go in and the state they leave in one Configuration is compared with
// what is expected. The constructor resets cfg, and each Parse call then adds to the same cfg and
// env, so order matters: a test that needs a clean start in its middle calls ResetSettings itself.
// Lines that must be ignored are checked by comparing the whole DescribeConfiguration text before
// and after. The helpers that work on a single word or number are tested directly, without the
// fixture.
class Lines : public ::testing::Test {
 protected:
  Lines() { ResetSettings(cfg); }
  // The views may point into temporary strings, which live until the end of the full expression
  // that calls Parse, so nothing here may keep them longer.
  void Parse(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines) ParseConfigLine(l, env, cfg);
  }
  const Settings& s() const { return cfg.settings; }
  // Digits take slots 0 to 9 and letters follow from 10, so 'A' is 10 and 'Z' is 35. The key must
  // be a digit or an upper-case letter: 'a' would give 42, beyond the last letter.
  const UserCommand& Cmd(char key) const {
    int i = key <= '9' ? key - '0' : key - 'A' + 10;
    return cfg.commands[static_cast<std::size_t>(i)];
  }

  Configuration cfg;
  std::vector<std::string> env;
};

// Copies just the first count entries, so whatever the rest of the array holds does not affect a
// comparison.
std::vector<std::string> Masks(const MaskList& m) {
  std::vector<std::string> r;
  for (int i = 0; i < m.count; ++i) r.push_back(m.mask[static_cast<std::size_t>(i)].str());
  return r;
}

TEST_F(Lines, MaskListsGrowLineByLineUpTo30) {
  Parse(
      {"FMASK *.TXT *.LOG", "fmask\t*.doc  ", "DMASK ABCDEFGHIJKLMN", "MESOPT", "FMASK *.A ; *.B"});
  // Four patterns from three FMASK lines: the lists add up, lower case is raised, and the text
  // after ";" is gone before the words are split. The 14 letters of the DMASK pattern are cut to
  // 12.
  EXPECT_EQ(Masks(s().file_masks), (std::vector<std::string>{"*.TXT", "*.LOG", "*.DOC", "*.A"}));
  EXPECT_EQ(Masks(s().dir_masks), (std::vector<std::string>{"ABCDEFGHIJKL"}));
  EXPECT_EQ(s().mesopt_masks.count, 0);

  // FMASKS counts as FMASK: the S is the first word.
  Parse({"FMASKS X"});
  EXPECT_EQ(Masks(s().file_masks).at(4), "S");

  std::string forty = "DMASK";
  // One line brings 40 patterns to a list that already holds one, so the limit is reached in the
  // middle of a line. The rest of that line and the later LATE are dropped, and no earlier entry
  // is pushed out.
  for (int i = 1; i <= 40; ++i) forty += " D" + std::to_string(i);
  Parse({forty, "DMASK LATE"});
  ASSERT_EQ(s().dir_masks.count, 30);
  EXPECT_EQ(s().dir_masks.mask[29], "D29");  // the first pattern was ABCDEFGHIJKL
}

TEST_F(Lines, LogDir) {
  env = {"LOGS=c:\\log"};
  // The bare LOGDIR sets nothing and does not count as the first value, so the next line can still
  // set the directory.
  Parse({"LOGDIR", "LOGDIR %LOGS% D:\\OTHER", "LOGDIR E:\\LATER"});
  EXPECT_EQ(s().cmd_log_dir, "C:\\LOG");  // upper-cased; only the first word; first value wins

  struct Case {
    std::string_view line, dir;
  };
  // The keyword is matched as a prefix with no separator required, so "LOGDIRC:\LOG" works, while
  // "=" is not a separator and becomes part of the directory.
  for (const Case& c : {Case{"LOGDIR C:\\LOG", "C:\\LOG"}, Case{"LOGDIRC:\\LOG", "C:\\LOG"},
                        Case{"LOGDIR=C:\\LOG", "=C:\\LOG"}, Case{"logdir\tx ; y", "X"}}) {
    ResetSettings(cfg);
    // A directory that is already set wins over a LOGDIR line, so it has to be empty here or the
    // case would test the previous value.
    cfg.settings.cmd_log_dir.Clear();
    Parse({c.line});
    EXPECT_EQ(s().cmd_log_dir, c.dir) << c.line;
  }
  ResetSettings(cfg);
  cfg.settings.cmd_log_dir = "A:\\CMD";  // given on the command line
  Parse({"LOGDIR C:\\LOG"});
  EXPECT_EQ(s().cmd_log_dir, "A:\\CMD");

  cfg.settings.cmd_log_dir.Clear();
  // A directory of 100 bytes is cut to 67, not refused.
  Parse({"LOGDIR " + std::string(100, 'L')});
  EXPECT_EQ(s().cmd_log_dir.size(), 67u);
}

TEST_F(Lines, Options) {
  struct Case {
    std::string_view line;
    // A pointer to member lets one loop check a different setting for each row.
    std::uint8_t Settings::*field;
    std::uint8_t value;
  };
  // The flags end up as 0 or 1: 5 gives 1, -1 gives 0, and "OG 0 1" stays 0, so the numbers are
  // not added up. OW does add them, 3+2 being 5, and keeps the low byte of the result: 300 - 256 =
  // 44, and -1 becomes 255.
  const Case cases[] = {
      {"OG1", &Settings::upper_case_names, 1},  {"OG 1", &Settings::upper_case_names, 1},
      {"OG 5", &Settings::upper_case_names, 1}, {"OG", &Settings::upper_case_names, 0},
      {"OG 0", &Settings::upper_case_names, 0}, {"OG -1", &Settings::upper_case_names, 0},
      {"OG X", &Settings::upper_case_names, 0}, {"OG 0 1", &Settings::upper_case_names, 0},
      {"om 1", &Settings::round_corners, 1},    {"OT 1", &Settings::dot_first, 1},
      {"OS 1", &Settings::sort_dirs, 1},        {"OJ 1", &Settings::sort_files, 1},
      {"OP 1", &Settings::status_line, 1},      {"OL 1", &Settings::title_view, 1},
      {"OD 1", &Settings::split_layout, 1},     {"OH 1", &Settings::key_line, 1},
      {"OW 3+2", &Settings::dir_rows, 5},       {"OW 300", &Settings::dir_rows, 44},
      {"OW -1", &Settings::dir_rows, 255},      {"OW 99999999999", &Settings::dir_rows, 255},
      {"OW", &Settings::dir_rows, 0},
  };
  for (const Case& c : cases) {
    ResetSettings(cfg);
    cfg.settings.*c.field = static_cast<std::uint8_t>(c.value == 0 ? 1 : 0);  // must change
    Parse({c.line});
    EXPECT_EQ(s().*c.field, c.value) << c.line;
  }
  ResetSettings(cfg);
  Parse({"OB 1", "O"});  // no option letter; too short
  // A second configuration that has seen no lines is the reference, so a change to any described
  // setting would show.
  Configuration fresh;
  ResetSettings(fresh);
  EXPECT_EQ(DescribeConfiguration(cfg, ""), DescribeConfiguration(fresh, ""));
}

TEST_F(Lines, Attributes) {
  struct Case {
    std::string_view line;
    int index;
    std::uint16_t value;
  };
  // The index is the second letter counted from A, so AS is 18. 514, 2+512, "2 512" and $202 are
  // the same code: 2 gives 0x80 and 512 adds 0x04, together 0x84. 99999 is not wrapped modulo
  // 65536: that would leave 34463, which lacks the 256 bit, and the result could not be 0xFF.
  const Case cases[] = {
      {"AB 4", 1, 0x40},         {"AB 514", 1, 0x84},   {"AB 2+512", 1, 0x84},
      {"AB 2 512", 1, 0x84},     {"ab $202", 1, 0x84},  {"AS 7+8192", 18, 0xE1},
      {"AA 3+512+256", 0, 0xA6}, {"AA 99999", 0, 0xFF}, {"AA -1", 0, 0xFF},
      {"AA", 0, 0x00},           {"AA X", 0, 0x00},     {"AC 6+1024", 2, 200},
  };
  for (const Case& c : cases) {
    // A start value with bits in both bytes shows that the whole 16-bit entry is replaced, even by
    // the lines without a number, which must give 0.
    cfg.settings.attr[static_cast<std::size_t>(c.index)] = 0x1234;
    Parse({c.line});
    EXPECT_EQ(s().attr[static_cast<std::size_t>(c.index)], c.value) << c.line;
  }
  std::array<std::uint16_t, kAttrCount> before = s().attr;
  // T and Z name no attribute and "A" has no letter at all, so no entry may change.
  Parse({"AT 7", "AZ 7", "A"});
  EXPECT_EQ(s().attr, before);
}

TEST(AttributeFromCode, Bits) {
  EXPECT_EQ(AttributeFromCode(7), 224);
  EXPECT_EQ(AttributeFromCode(6 + 1024), 200);
  EXPECT_EQ(AttributeFromCode(3 + 512 + 256), 0xA6);
  EXPECT_EQ(AttributeFromCode(7 + 8192), 0xE1);
  EXPECT_EQ(AttributeFromCode(1 + 2048), 0x30);
  EXPECT_EQ(AttributeFromCode(4 + 5 * 8 + 4096 + 16384 + 32768), 0x40);  // ignored bits
  // The low three bits do not keep their order: 1 becomes 0x20, 2 becomes 0x80 and 4 becomes 0x40.
  // So 6 gives 0x80 + 0x40 = 0xC0.
  const std::uint8_t colours[8] = {0x00, 0x20, 0x80, 0xA0, 0x40, 0x60, 0xC0, 0xE0};
  for (std::uint16_t v = 0; v < 8; ++v) EXPECT_EQ(AttributeFromCode(v), colours[v]);
}

TEST(NextWord, TakesTheFirstWordOff) {
  Str255 t("  ab\tcd  ");
  EXPECT_EQ(NextWord(t), "ab");
  EXPECT_EQ(t, "\tcd");  // trimmed first; the separator stays
  EXPECT_EQ(NextWord(t), "cd");
  EXPECT_EQ(NextWord(t), "");
  // The byte after a lead byte is taken in unexamined, even a blank.
  Str255 k("\x88\x20x y");
  EXPECT_EQ(NextWord(k), "\x88\x20x");
  // A lead byte at the very end has no second byte to take in, so the word must stop with the
  // string.
  Str255 lead_last("ab\x88");
  EXPECT_EQ(NextWord(lead_last), "ab\x88");
}

TEST(SumNumbers, AddsModulo65536) {
  EXPECT_EQ(SumNumbers("AB3+1024"), 1027);
  EXPECT_EQ(SumNumbers("AB 3 1024"), 1027);
  EXPECT_EQ(SumNumbers("AB -1"), 0xFFFF);
  // The sum is 98301, which leaves 32765 after 65536 is taken off. The argument is a whole line:
  // the two head letters are passed over, and a line shorter than that gives 0.
  EXPECT_EQ(SumNumbers("AB 32767+32767+32767"), static_cast<std::uint16_t>(3 * 32767));
  EXPECT_EQ(SumNumbers("AB"), 0);
  EXPECT_EQ(SumNumbers("A"), 0);
}

TEST(ParseActionName, Names) {
  struct Case {
    std::string_view text;
    ActionCode code;
  };
  // "#0" to "#9" are 28 to 37, "&0" to "&9" follow from 38 and "&A" to "&Z" from 48. Blanks before
  // the sign are skipped but not those after it, and text after the second character is ignored.
  // Lower case is refused here; "[a] &a" works in a configuration line because the line is
  // upper-cased first.
  const Case cases[] = {
      {"#E", actUp},
      {"#X", actDown},
      {"#>", actFastRight},
      {"#I", actDirRowsAuto},
      {"#Y", actToggleListMode},
      {"#!", actShell},
      {"#/", actRedraw},
      {"#P", actQuit},
      {"#Q", actQuitStay},
      {"#@", actNone},
      {"#0", 28},
      {"#9", 37},
      {"&0", 38},
      {"&9", 47},
      {"&A", 48},
      {"&Z", 73},
      {"  #R  ", actNextPage},
      {"#RX", actNextPage},
      {"#", actNone},
      {"", actNone},
      {"#B", actNone},
      {"&-", actNone},
      {"&a", actNone},
      {"E", actNone},
      {"$E", actNone},
      {"# E", actNone},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseActionName(c.text), c.code) << c.text;
  // Every code up to the last user command must have a name that reads back as itself, so an
  // action added without a matching name fails here.
  for (int code = 0; code <= actUserLast; ++code) {
    EXPECT_EQ(ParseActionName(ActionNameOf(static_cast<ActionCode>(code))), code);
  }
}

TEST_F(Lines, OnlyEscActsWithoutBindings) {
  for (int scan = 0; scan < KeyMap::kScanCodes; ++scan) {
    auto i = static_cast<std::size_t>(scan);
    // Scan code 0 is ESC. It quits before any line has been read, so a configuration without key
    // lines still leaves a way out.
    EXPECT_EQ(cfg.keys.normal[i], scan == 0 ? actQuit : actNone);
    EXPECT_EQ(cfg.keys.shift[i], actNone);
    EXPECT_EQ(cfg.keys.ctrl[i], actNone);
  }
  for (ActionCode a : cfg.keys.fn) EXPECT_EQ(a, actNone);
}

TEST_F(Lines, KeyBindings) {
  struct Case {
    std::string_view line;
    int scan;
    ActionCode normal, shift, ctrl;
  };
  // The names fill the plain, shift and ctrl actions in that order and need no blanks between
  // them. Names left out become actNone, so a bare "[ESC]" takes away even the default quit.
  const Case cases[] = {
      {"[UP] #E #A", 0x3A, actUp, actLogUp, actNone},
      {"[RET]#M#N#@", 0x1C, actOpen, actOpenAlt, actNone},
      {"[a] &a", 0x1D, 48, actNone, actNone},
      {"[+] #R", 0x26, actNextPage, actNone, actNone},
      {"[*] #C", 0x27, actPrevPage, actNone, actNone},
      {"[F] #F", 0x20, actLogDown, actNone, actNone},
      {"[1] #1 #2 #3", 0x01, 29, 30, 31},
      {"[0] #U", 0x0A, actCommandMenu, actNone, actNone},
      {"[\\] #/", 0x0D, actRedraw, actNone, actNone},
      {"[]] #J", 0x28, actLogPrevPage, actNone, actNone},
      {"[[] #K", 0x1B, actLogNextPage, actNone, actNone},
      {"[_] #Q", 0x33, actQuitStay, actNone, actNone},
      {"[<] #<", 0x30, actFastLeft, actNone, actNone},
      {"[<--] #S", 0x3B, actLeft, actNone, actNone},
      {"[-->] #D #> &Z", 0x3C, actRight, actFastRight, 73},
      {"[T-] #W", 0x40, actDirRowsLess, actNone, actNone},
      {"[T.] #Z", 0x50, actDirRowsMore, actNone, actNone},
      {"[NFER]#@#@#P", 0x51, actNone, actNone, actQuit},
      {"[spc] #n", 0x34, actOpenAlt, actNone, actNone},
      {"[ESC]", 0x00, actNone, actNone, actNone},
      {"[RLUP)#R", 0x36, actNextPage, actNone, actNone},  // the byte after the name is not tested
  };
  for (const Case& c : cases) {
    // All three actions are first bound to #G, so an expected actNone proves that the tested line
    // cleared the old binding.
    Parse({"[" + std::string(KeyNameOf(c.scan)) + "] #G #G #G", c.line});
    auto i = static_cast<std::size_t>(c.scan);
    EXPECT_EQ(cfg.keys.normal[i], c.normal) << c.line;
    EXPECT_EQ(cfg.keys.shift[i], c.shift) << c.line;
    EXPECT_EQ(cfg.keys.ctrl[i], c.ctrl) << c.line;
  }
}

TEST_F(Lines, KeyLinesThatNameNoKey) {
  const std::string before = DescribeConfiguration(cfg, "");
  // "[F1]" fails because a function key takes two characters after the F, as in "[F01]" or "[F
  // 3]".
  Parse({"[F1] #E", "[XYZ] #E", "[=] #E", "[] #E", "[", "[ ] #E", "[\x82\xA0] #E", "[.] #E"});
  EXPECT_EQ(DescribeConfiguration(cfg, ""), before);
}

TEST_F(Lines, KeyNamesRoundTrip) {
  int named = 0;
  for (int scan = 0; scan <= 0x51; ++scan) {
    std::string_view name = KeyNameOf(scan);
    if (name.empty()) continue;
    ++named;
    // Without the reset, a name that led to the wrong scan code could go unnoticed, because
    // actDown might be left over from an earlier round.
    ResetSettings(cfg);
    Parse({"[" + std::string(name) + "] #@ #@ #X"});
    EXPECT_EQ(cfg.keys.ctrl[static_cast<std::size_t>(scan)], actDown) << name;
  }
  EXPECT_EQ(named, 0x52);  // every bindable scan code has a name
}

TEST_F(Lines, FunctionKeys) {
  // A label keeps its case, ends at the next quote or at the end of the line, and is cut to 6
  // bytes. On F05 the quoted text stands where the action name belongs, so neither action nor
  // label is set.
  Parse({"[F01] #U 'MENU'", "[F02] #P 'QUIT PROGRAM'", "[F 3] #E 'Menu", "[F4 ] #X 'a'b'",
         "[F10] #! 'SHELL'", "[f11]#q'Stay'", "[F20] #@ ''", "[F05] 'MENU'"});
  struct Case {
    int n;
    ActionCode action;
    std::string_view label;
  };
  const Case cases[] = {
      {1, actCommandMenu, "MENU"}, {2, actQuit, "QUIT P"}, {3, actUp, "Menu"},
      {4, actDown, "a"},           {5, actNone, ""},       {10, actShell, "SHELL"},
      {11, actQuitStay, "Stay"},   {20, actNone, ""},      {6, actNone, ""}};
  for (const Case& c : cases) {
    auto k = static_cast<std::size_t>(c.n - 1);
    EXPECT_EQ(cfg.keys.fn[k], c.action) << c.n;
    EXPECT_EQ(cfg.fn_key_labels[k], c.label) << c.n;
  }
  // A later line without a label keeps the label; one with a label replaces it.
  Parse({"[F01] #R", "[F02] #C 'X'"});
  EXPECT_EQ(cfg.keys.fn[0], actNextPage);
  EXPECT_EQ(cfg.fn_key_labels[0], "MENU");
  EXPECT_EQ(cfg.fn_key_labels[1], "X");
  // Numbers outside 1..20 name no key.
  const std::string before = DescribeConfiguration(cfg, "");
  Parse({"[F00] #E 'A'", "[F21] #E 'A'", "[F-1] #E 'A'", "[FXX] #E 'A'", "[F99] #E"});
  EXPECT_EQ(DescribeConfiguration(cfg, ""), before);
  // A Japanese label is cut at 6 bytes: three kanji.
  Parse({"[F03] #U '\x83\x81\x83\x6A\x83\x85\x81\x5B'"});  // メニュー
  EXPECT_EQ(cfg.fn_key_labels[2], "\x83\x81\x83\x6A\x83\x85");
}

TEST_F(Lines, UserCommands) {
  env = {"TEMP=C:\\TMP", "SEMI=a;b"};
  // "$[" starts the comment only when text follows it: "DIR $[" keeps it in the command. A blank
  // right after "$[" belongs to the comment, while those before it are trimmed from the command.
  // The ";" from %SEMI% survives because the comment is cut before variables are expanded.
  Parse({"&a dir", "& x", "&- x", "&B $[only a comment", "&C ECHO 100%% DONE",
         "&D TYPE $C $[show the file", "&1 COPY $X A:\\", "&2 DIR $[", "&3 X $[ lead blank",
         "&4   CD %TEMP%  ; comment", "&5 ECHO %SEMI%", "&Z"});
  EXPECT_EQ(Cmd('A').command, "dir");  // the key letter from the prepared line, the text raw
  struct Case {
    char key;
    std::string_view command, comment;
  };
  const Case cases[] = {
      {'B', "", "only a comment"}, {'C', "ECHO 100% DONE", ""}, {'D', "TYPE $C", "show the file"},
      {'1', "COPY $X A:\\", ""},   {'2', "DIR $[", ""},         {'3', "X", " lead blank"},
      {'4', "CD C:\\TMP", ""},     {'5', "ECHO a;b", ""},       {'Z', "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cmd(c.key).command, c.command) << c.key;
    EXPECT_EQ(Cmd(c.key).comment, c.comment) << c.key;
  }
}

TEST_F(Lines, ALaterCommandLineReplacesTheSlot) {
  Parse({"&A TYPE $C $[show it", "&A MORE $C"});
  EXPECT_EQ(Cmd('A').command, "MORE $C");
  EXPECT_EQ(Cmd('A').comment, "");  // the comment went with the command it described
  Parse({"&A LESS $C $[page it"});
  EXPECT_EQ(Cmd('A').command, "LESS $C");
  EXPECT_EQ(Cmd('A').comment, "page it");
  // The bare "&A" must empty a slot that was filled just before.
  Parse({"&A VIEW $[", "&A"});
  EXPECT_EQ(Cmd('A').command, "");
  EXPECT_EQ(Cmd('A').comment, "");
}

// The commands are kept by slot only once set: a copy of the configuration has commands of its
// own, and a reset empties every slot.
TEST_F(Lines, CommandsOfACopyAreItsOwn) {
  Parse({"&A TYPE $C $[show it"});
  Configuration copy = cfg;
  copy.commands.Edit(UserCommandSlot(UserCommandCode('A'))).command = "MORE $C";
  // Parsed after the copy was taken, so DIR must not turn up in the copy; the assignment back
  // below then removes it from cfg as well.
  Parse({"&B DIR"});
  EXPECT_EQ(Cmd('A').command, "TYPE $C");
  EXPECT_EQ(copy.commands[UserCommandSlot(UserCommandCode('B'))].command, "");
  cfg = copy;
  EXPECT_EQ(Cmd('A').command, "MORE $C");
  EXPECT_EQ(Cmd('A').comment, "show it");
  EXPECT_EQ(Cmd('B').command, "");
  ResetSettings(cfg);
  EXPECT_EQ(Cmd('A').command, "");
  EXPECT_EQ(Cmd('A').comment, "");
}

TEST_F(Lines, Associations) {
  // Eight lines give six rules: "<>" has no pattern and "<*.TXT &A" no closing bracket, and
  // neither leaves a gap in the array.
  Parse({"<*.TXT> &L &M", "<*.html> &w", "<README> &V &V", "<A.B.C> &1", "<> &A", "<*.TXT &A",
         "<\\LOG*.*>#M#N", "< *.X >  &B"});
  struct Case {
    std::string_view name, ext;
    ActionCode ret, spc;
  };
  // The pattern is split at its first dot, which stays with the extension, and the extension is
  // cut to 4 bytes: ".HTML" becomes ".HTM". Blanks inside the brackets are kept. The numbers are
  // user command codes, &L being 48 + 11 = 59.
  const Case cases[] = {
      {"*", ".TXT", 59, 60},
      {"*", ".HTM", 70, actNone},
      {"README", "", 69, 69},
      {"A", ".B.C", 39, actNone},
      {"\\LOG*", ".*", actOpen, actOpenAlt},
      {" *", ".X ", 49, actNone},
  };
  ASSERT_EQ(cfg.assoc_count, 6);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const AssocRule& r = cfg.assoc[i];
    EXPECT_EQ(r.name_pattern, cases[i].name) << i;
    EXPECT_EQ(r.ext_pattern, cases[i].ext) << i;
    EXPECT_EQ(r.ret_action, cases[i].ret) << i;
    EXPECT_EQ(r.spc_action, cases[i].spc) << i;
  }
}

TEST_F(Lines, ThirtyAssociationLinesKeepTheFirstTwenty) {
  for (int i = 1; i <= 30; ++i) Parse({"<*.E" + std::to_string(i) + "> &A"});
  ASSERT_EQ(cfg.assoc_count, 20);
  EXPECT_EQ(cfg.assoc[19].ext_pattern, ".E20");
}

TEST_F(Lines, CommentsAndUnknownLines) {
  const std::string before = DescribeConfiguration(cfg, "");
  // A blank before FMASK is enough to keep the line from being recognised. The last string is
  // given its length because a plain literal would end at the NUL.
  Parse({"  ;x", ";FMASK *.*", "", " FMASK *.*", "QWERTY", "O", "&", "<", "%UNSET%",
         std::string("\0FMASK", 6)});
  EXPECT_EQ(DescribeConfiguration(cfg, ""), before);
  // A variable's value may hold ";" and "%": expansion comes after the comment cut, once.
  env = {"PATS=*.A;*.B %X%"};
  Parse({"FMASK %PATS% ; *.C"});
  EXPECT_EQ(Masks(s().file_masks), (std::vector<std::string>{"*.A;*.B", "%X%"}));
}

TEST_F(Lines, BinaryJunkIsHarmless) {
  // Every byte value at every place of a few line heads.
  for (std::string_view head : {"", "[", "[F", "&", "<", "O", "A", "FMASK ", "LOGDIR "}) {
    for (int b = 0; b < 256; ++b) {
      std::string line(head);
      // 37 is odd, so b * 37 modulo 256 takes every byte value once as b runs from 0 to 255, and k
      // * 101 merely shifts that. Each of the 8 places therefore sees all 256 values, NUL
      // included, after each head.
      for (int k = 0; k < 8; ++k) line += static_cast<char>((b * 37 + k * 101) & 0xFF);
      Parse({line});
    }
  }
  // The odd length leaves the last lead byte and the last "%" without a partner at the very end of
  // the line.
  Parse({std::string(255, '\x81'), std::string(255, '%'), std::string(255, '[')});
  std::string text = DescribeConfiguration(cfg, "");
  EXPECT_EQ(text.find('\0'), std::string::npos);
}

}  // namespace
}  // namespace qiv
