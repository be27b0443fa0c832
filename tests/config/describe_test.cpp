// The --print-config listing: one item a line, UTF-8, stable wording.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"

namespace qiv {
namespace {

using ::testing::Contains;
using ::testing::Not;

// Splits at newlines only, so an item that let a raw newline through would show up as two lines
// and match nothing.
std::vector<std::string> ListingOf(const Configuration& cfg, std::string_view log_dir) {
  std::istringstream in(DescribeConfiguration(cfg, log_dir));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(DescribeConfiguration, ListsEveryPart) {
  Configuration cfg;
  ResetSettings(cfg);
  const std::vector<std::string> env;
  // The settings go in through the parser, as lines of a configuration file would, so the listing
  // is checked against what parsing really stores. No line here binds ESC: its actQuit in the
  // listing comes from ResetSettings.
  for (std::string_view l :
       {"FMASK *.TXT *.LOG", "OG 1", "OW 5", "AB 4", "[UP] #E #A", "[a] &a", "[F] #3",
        "[F01] #U 'MENU'", "[F12] #Q '\x8F\x49\x97\xB9'", "&A TYPE $C $[show \x95\x5C\x8E\xA6",
        "&1 COPY $X A:\\", "<*.TXT> &L &M", "<README> &V"}) {
    ParseConfigLine(l, env, cfg);
  }
  cfg.config_path = "A:\\QIV.CFG";
  // The directory is passed in Shift-JIS and must come out as UTF-8, as must the label and the
  // comment above.
  const std::vector<std::string> lines = ListingOf(cfg, "A:\\\x83\x8D\x83\x4F");  // ログ

  const std::string expected[] = {
      "config-file A:\\QIV.CFG",
      "log-dir A:\\ログ",
      "fmask-count 2",
      "fmask *.TXT",
      "fmask *.LOG",
      "dmask-count 0",
      "mesopt-count 0",
      "option OG UpperCaseNames 1",
      "option OM RoundCorners 0",
      "dir-rows 5",
      "attr AA AttrDirNormal E0",
      "attr AB AttrDirCursor 40",
      "attr AP AttrMenuKey C0",
      "attr AS AttrPrompt A0",
      "key 00 ESC normal #P actQuit shift #@ actNone ctrl #@ actNone",
      "key 1D A normal &A user-command shift #@ actNone ctrl #@ actNone",
      "key 20 F normal #3 no-action shift #@ actNone ctrl #@ actNone",
      "key 3A UP normal #E actUp shift #A actLogUp ctrl #@ actNone",
      "fkey 1 f1 #U actCommandMenu label 'MENU'",
      "fkey 2 f2 #@ actNone label ''",
      "fkey 12 shift-f2 #Q actQuitStay label '終了'",
      "fkey 20 shift-f10 #@ actNone label ''",
      "command &1 [COPY $X A:\\] comment []",
      "command &A [TYPE $C] comment [show 表示]",
      "assoc-count 2",
      "assoc 1 name [*] ext [.TXT] ret &L user-command spc &M user-command",
      "assoc 2 name [README] ext [] ret &V user-command spc #@ actNone",
  };
  // Contains ignores order and extra lines; the count below is what catches an item listed twice
  // or one too many.
  for (const std::string& e : expected) EXPECT_THAT(lines, Contains(e));
  // 2 paths, 3 list heads and 2 masks, 9 options, DirRows, 19 attributes, 4 bound keys,
  // 20 function keys, 2 commands, the association head and 2 rules.
  EXPECT_EQ(lines.size(), 2u + 5 + 9 + 1 + 19 + 4 + 20 + 2 + 1 + 2);
  // A plain key with no action in any of its three tables is left out, whereas unbound function
  // keys are still listed, as fkey 2 shows.
  EXPECT_THAT(lines, Not(Contains(::testing::StartsWith("key 01 "))));
}

TEST(DescribeConfiguration, ControlBytesStayOnTheirLine) {
  Configuration cfg;
  ResetSettings(cfg);
  // The length of 10 is needed because the text ends in a NUL, where a string built from the
  // literal alone would stop. Each control byte must appear as \x and two hex digits.
  ParseConfigLine(std::string("&A a\nb\rc\x1B\0", 10), {}, cfg);
  const std::vector<std::string> lines = ListingOf(cfg, "");
  EXPECT_THAT(lines, Contains("command &A [a\\x0Ab\\x0Dc\\x1B\\x00] comment []"));
}

}  // namespace
}  // namespace qiv
