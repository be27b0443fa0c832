// The extension associations: the wildcard match, the three kinds of rule and the lookup that
// RET and SPC go through outside the directory pane.
#include "commands/assoc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "doubles/host_files.h"
#include "doubles/run_fixture.h"

namespace qiv {
namespace {

TEST(WildMatch, ResultsOfTheSystemsOwnMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    bool want;
  } cases[] = {
      {"LOG", "*", true},
      {"LOG", "L*", true},
      {"LOG", "*G", true},
      {"LOG", "*O", false},
      {"ABC", "A?C", true},
      {"AB", "A", false},
      {"A", "AB", false},
      {"AB", "A*B", false},   // the star is not tried on an empty run
      {"ABAB", "*B", false},  // the star stops at the first B
      {"AXBY", "A*B*", true},
      {"", "*", true},
      {"", "?", false},
      {"", ".", true},
      {"", ".*", true},
      {"", "", true},
      {".TXT", ".*", true},
      {".TXT", ".TXT", true},
      {".TXT", ".", false},
      {".TXT", "", false},
      {".TXT", ".T?T", true},
      {".TXT", ".txt", false},  // case counts
      // "?" is one byte: half of the double-byte character 会 (89h EFh).
      {"\x89\xEF", "?", false},
      {"\x89\xEF", "??", true},
      {"\x89\xEF", "\x89?", true},
      {"A\x89\xEF", "A?", false},
      {"\x89\xEF"
       "1",
       "*1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WildMatch(c.text, c.pattern), c.want)
        << '"' << c.text << "\" vs \"" << c.pattern << '"';
  }
}

AssocRule RuleOf(const std::string& line) {
  Configuration cfg;
  ParseConfigLine(line, {}, cfg);
  EXPECT_EQ(cfg.assoc_count, 1) << line;
  return cfg.assoc[0];
}

TEST(RuleMatches, KindsByTheirPattern) {
  struct Case {
    const char* line;
    const char* file;      // empty: the log list holds no file
    const char* dir_name;  // the selected directory
    bool want;
  } cases[] = {
      {"<*.*> &A", "NIFTY_1", "NIFTY", true},  // an empty extension fits .*
      {"<*.*> &A", "README.TXT", "NIFTY", true},
      {"<*.*> &A", "", "NIFTY", false},
      {"<*.> &A", "NIFTY_1", "NIFTY", true},
      {"<*.> &A", "README.TXT", "NIFTY", false},
      {"<*> &A", "NIFTY_1", "NIFTY", true},  // an empty ExtPattern fits an empty extension only
      {"<*> &A", "README.TXT", "NIFTY", false},
      {"<.> &A", "", "NIFTY", true},  // the no-file rule
      {"<.> &A", "NIFTY_1", "NIFTY", false},
      {"<\\HOSTA> &A", "ANY.LZH", "HOSTA", true},  // the directory rule, whatever the file
      {"<\\HOSTA> &A", "ANY.LZH", "HOSTB", false},
      {"<\\HOSTA> &A", "", "HOSTA", false},  // with no file only no-file rules fit
      {"<\\HOSTA.X> &A", "ANY", "HOSTA.X", true},
      {"<\\HOST> &A", "ANY", "HOSTA", false},  // the name equals exactly
      {"<*.txt> &A", "MEMO.TXT", "D", true},   // patterns are stored in upper case
      {"<*.LZH> &A", "ABCDEFGH.LZH", "D", true},
      {"<ABCDEFGH.LZH> &A", "ABCDEFGH.LZH", "D", true},  // a name of 12 bytes
      {"<A*.TXT> &A", "BOOK.TXT", "D", false},           // the extension fits, the name does not
      {"<*.HTML> &A", "INDEX.HTM", "D", true},           // the extension pattern keeps 3 bytes
  };
  for (const Case& c : cases) {
    AssocContext ctx;
    ctx.file_count = *c.file ? 1 : 0;
    ctx.dir_name = c.dir_name;
    EXPECT_EQ(RuleMatches(c.file, RuleOf(c.line), ctx), c.want)
        << c.line << " on \"" << c.file << "\" in " << c.dir_name;
  }
}

// A log list as the log pane holds it, set up directly: the entries' message and title logs in
// the directory `dir` (the selected directory, entry 1 of the directory list).
struct Assoc : ::testing::Test, testing::UserRun {
  struct Entry {
    const char* log;    // "" for none
    const char* title;  // "" for none
  };
  void List(const char* dir, const std::vector<Entry>& entries) {
    st.dirs.count = 1;
    st.dirs.at(1).name = dir;
    st.loop.dir_cursor = 1;
    st.logs.selected_dir_path = Cat({"A:\\LOG\\", dir});
    st.logs.count = static_cast<std::int16_t>(entries.size());
    st.logs.file_count = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      LogEntry& e = st.logs.at(static_cast<int>(i + 1));
      e = LogEntry{};
      e.log_file.name = entries[i].log;
      e.title_file.name = entries[i].title;
      e.has_log_file = *entries[i].log ? 1 : 0;
      e.has_title_file = *entries[i].title ? 1 : 0;
      if (e.HasFile()) ++st.logs.file_count;
    }
    st.loop.log_cursor = 1;
  }
  void Rules(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) ParseConfigLine(l, {}, st.cfg);
  }
  ActionCode Lookup(ActionCode trigger) {
    st.loop.current_action = trigger;
    return LookupAssociation(st);
  }
};

TEST_F(Assoc, FirstFittingRuleGivesItsRetOrSpcAction) {
  Rules({"<*.TXT> &L &M", "<*.*> &V &W", "<*.TXT> &X &Y"});
  List("HOSTC", {{"ABCDEFGH.TXT", ""}, {"NOTE", ""}});
  EXPECT_EQ(Lookup(actOpen), 48 + 11);     // &L
  EXPECT_EQ(Lookup(actOpenAlt), 48 + 12);  // &M
  st.loop.log_cursor = 2;                  // NOTE, no extension: *.* fits
  EXPECT_EQ(Lookup(actOpen), 48 + 21);     // &V
  EXPECT_EQ(Lookup(actOpenAlt), 48 + 22);  // &W
}

TEST_F(Assoc, NoRuleOrNoFittingRuleGivesNone) {
  List("HOSTC", {{"ABCDEFGH.TXT", ""}});
  EXPECT_EQ(Lookup(actOpen), actNone);  // no rule in use
  Rules({"<*.LZH> &L &M", "<.> &A &A", "<\\HOSTA> &B &B", "<*.TX> &C &C"});
  EXPECT_EQ(Lookup(actOpen), actNone);
  EXPECT_EQ(Lookup(actOpenAlt), actNone);
}

TEST_F(Assoc, TwentyRulesThatAllFitTakeTheFirstAndNoMoreAreStored) {
  for (int i = 0; i < 25; ++i) {
    ParseConfigLine("<*.*> &" + std::string(1, static_cast<char>('A' + i)), {}, st.cfg);
  }
  EXPECT_EQ(st.cfg.assoc_count, 20);
  List("HOSTC", {{"NOTE", ""}});
  EXPECT_EQ(Lookup(actOpen), 48);
  EXPECT_EQ(Lookup(actOpenAlt), actNone);  // the rule names no SPC action
}

TEST_F(Assoc, DirectoryRuleAndTheTitleLogOfAConference) {
  Rules({"<HOSTA%1> &T &T", "<\\HOSTA> &D &E", "<HOSTA_1> &M &M"});
  List("HOSTA", {{"", ""}, {"HOSTA_1", "HOSTA%1"}});
  st.loop.log_cursor = 2;
  EXPECT_EQ(Lookup(actOpen), 48 + 3);  // &D: the directory rule comes before HOSTA_1's
  st.cfg.assoc[1].name_pattern = "\\HOSTB";
  EXPECT_EQ(Lookup(actOpen), 48 + 12);  // the message log is the primary file
  st.cfg.settings.title_view = 1;
  EXPECT_EQ(Lookup(actOpen), 48 + 19);  // in the title view the title log is
}

TEST_F(Assoc, NoFileRuleFitsAListWithoutFiles) {
  Rules({"<*.*> &A", "<\\HOSTB> &B", "<.> &N &O"});
  List("HOSTB", {{"", ""}, {"", ""}});
  EXPECT_EQ(Lookup(actOpen), 48 + 13);
  EXPECT_EQ(Lookup(actOpenAlt), 48 + 14);
  List("HOSTB", {});
  EXPECT_EQ(Lookup(actOpen), 48 + 13);
}

// The demo configuration's rules on the kinds of file the demo archive holds.
TEST(DemoRules, CapturesOpenWithTheViewer) {
  const std::string text = testing::Slurp(testing::SourceDir() + "/demo/QIV.CFG");
  ASSERT_FALSE(text.empty());
  testing::UserRun f;
  f.dos.AddFile("A:\\QIV.CFG", text);
  ASSERT_TRUE(ReadConfigFile("A:\\QIV.CFG", f.dos, f.keyboard, f.st.cfg).value());
  State& st = f.st;
  struct Case {
    const char* dir;
    const char* file;  // empty: the list holds no file
    char ret, spc;     // the command letters
  } cases[] = {
      {"NIFTY", "NIFTY_1", 'V', 'T'},
      {"NIFTY", "NIFTY%1", 'V', 'T'},
      {"DOCS", "README.TXT", 'V', 'H'},
      {"PEOPLE", "CHAT.LOG", 'V', 'F'},
      {"PEOPLE", "MAIL0308.MES", 'V', 'F'},
      {"MEMO", "MAIL0308.MES", 'V', 'H'},
      {"MEMO", "CHAT.LOG", 'V', 'H'},
      {"DOCS", "MANUAL.DOC", 'V', 'H'},
      {"DOCS", "TOOLS.LZH", 'Z', 'H'},
      {"DOCS", "MODEM.CFG", 'V', 'H'},
      {"EMPTY", "", 'L', 'L'},
      {"PEOPLE", "", 'L', 'L'},
  };
  for (const Case& c : cases) {
    st.dirs.count = 1;
    st.dirs.at(1).name = c.dir;
    st.loop.dir_cursor = 1;
    st.logs.count = 1;
    st.logs.file_count = *c.file ? 1 : 0;
    st.logs.at(1).has_log_file = *c.file ? 1 : 0;
    st.logs.at(1).log_file.name = c.file;
    st.logs.selected_dir_path = Cat({"A:\\LOG\\", c.dir});
    st.loop.log_cursor = 1;
    st.loop.current_action = actOpen;
    EXPECT_EQ(LookupAssociation(st), 48 + (c.ret - 'A')) << c.dir << " " << c.file;
    st.loop.current_action = actOpenAlt;
    EXPECT_EQ(LookupAssociation(st), 48 + (c.spc - 'A')) << c.dir << " " << c.file;
  }
  // Every rule names a command that the configuration defines.
  for (int i = 0; i < st.cfg.assoc_count; ++i) {
    for (ActionCode a : {st.cfg.assoc[static_cast<std::size_t>(i)].ret_action,
                         st.cfg.assoc[static_cast<std::size_t>(i)].spc_action}) {
      ASSERT_GE(a, actUserFirst);
      EXPECT_FALSE(st.cfg.commands[static_cast<std::size_t>(a - actUserFirst)].command.empty())
          << "rule " << i + 1;
    }
  }
}

}  // namespace
}  // namespace qiv
