// Capture-file names, index files and the building of the log list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dirpane/dir_list.h"
#include "dirpane/dirpane.h"
#include "dirpane/fixture.h"
#include "logpane/log_list.h"
#include "logpane/logpane.h"
#include "platform/errors.h"

namespace qiv {
namespace {

using testing::PaneFixture;
using testing::Sj;

// The log directory A:\LOG\ with the directory HOSTA selected.
struct LogFixture : PaneFixture {
  // The directory must exist on the test disk as well as in the pane's list, because a build
  // enters it. The mask *.* lets the plain-file fallback take whatever else qualifies, so a test
  // about that fallback sets narrower masks.
  LogFixture() {
    UseLogDir();
    dos.AddDir("A:\\LOG\\HOSTA");
    SetDirs({"HOSTA"});
    SetMasks(st.cfg.settings.file_masks, {"*.*"});
  }
  // Sets only the mode asked for. The build stores the mode it ended in as list_mode, which can
  // differ: lmNoIndex or lmFiles when there is no index to use.
  void Build(int mode) {
    st.logs.requested_list_mode = static_cast<ListMode>(mode);
    BuildLogList(st);
  }
  std::vector<int> Numbers() const {
    std::vector<int> r;
    // Entries count from 1, so at(count) is the last one. Files listed by name rather than as
    // captures carry the number 0.
    for (int i = 1; i <= st.logs.count; ++i) r.push_back(st.logs.at(i).number);
    return r;
  }
  std::vector<std::string> FileNames() const {
    std::vector<std::string> r;
    // The name is empty for an entry that has no log file, so positions here still match those of
    // Numbers().
    for (int i = 1; i <= st.logs.count; ++i) r.push_back(st.logs.at(i).log_file.name.str());
    return r;
  }
  // The path comes without drive and leading backslash, as in LOG\HOSTA. A failed query gives "?",
  // which makes the comparison fail visibly.
  std::string CurrentDir() { return dos.CurrentDir(0).value_or(Str67("?")).str(); }
};

std::string Blanks(int n) {
  return std::string(static_cast<std::size_t>(n), ' ');
}

// An index file: a header up to the "番号" line, then the given entry lines, CR LF each.
std::string Index(const std::vector<std::string>& entries, bool with_mark = true) {
  std::string text = Sj("ﾎｽﾄ A の会議室\r\n");
  // Entries count only after this line. Leaving it out gives an index that opens but lists
  // nothing.
  if (with_mark) text += Sj("番号  ﾀｲﾄﾙ\r\n");
  for (const std::string& e : entries) text += e + "\r\n";
  return text;
}

TEST(LogFileNames, Suffixes) {
  struct Case {
    int n;
    const char *log, *title, *library;
  } cases[] = {
      {1, "HOSTA_1", "HOSTA%1", "HOSTA#1"},
      {3, "HOSTA_3", "HOSTA%3", "HOSTA#3"},
      {10, "HOSTA_A", "HOSTA%A", "HOSTA#A"},
      {12, "HOSTA~2", "HOSTA&2", "HOSTA$2"},
      {15, "HOSTA~5", "HOSTA&5", "HOSTA$5"},
      {20, "HOSTA~A", "HOSTA&A", "HOSTA$A"},
      {101, "HOSTA~B", "", ""},
      {102, "HOSTA~L", "", ""},
      {103, "HOSTA_L", "", ""},
      {0, "", "", ""},
      {21, "", "", ""},
  };
  // Numbers 1 to 20 use two marks per kind of file: 3 is _3 and 10 is _A, then the second mark
  // starts over with n - 10, so 12 is ~2 and 20 is ~A. The special logs 101 to 103 have neither
  // title nor library file, and a number outside these ranges gives an empty name.
  for (const Case& c : cases) {
    EXPECT_EQ(LogFileName("HOSTA", c.n).str(), c.log) << c.n;
    EXPECT_EQ(TitleFileName("HOSTA", c.n).str(), c.title) << c.n;
    EXPECT_EQ(LibraryFileName("HOSTA", c.n).str(), c.library) << c.n;
  }
  EXPECT_EQ(LogFileName(".", 2).str(), "._2");
}

TEST(ReadIndexFile, EntryLinesAndTheirNumbers) {
  LogFixture f;
  const std::string long_line = " 3" + std::string(100, 'x');
  // Only the first three lines become entries. 21 and 0 lie outside 1 to 20, the next lines hold
  // no number, and the byte 1Ah ends the text before " 2" is reached. Conference 1 stays twice:
  // duplicates are not merged.
  f.dos.AddFile("A:\\LOG\\HOSTA_", Index({
                                       " 1 General",
                                       "*1  Starred",
                                       "    7 Seven",
                                       "21 too big",
                                       "0 zero",
                                       "*",
                                       "",
                                       "no number",
                                       "\x01\xFF\x1A",  // binary junk, and the end mark
                                       " 2 after the end mark",
                                   }) + "trailing");
  // ReadIndexFile is called alone here, so the path that BuildLogList would set must be given by
  // hand. The index is that path with "_" appended, which puts it beside the directory and not
  // inside it.
  f.st.logs.selected_dir_path = "A:\\LOG\\HOSTA";
  ReadIndexFile(f.st);
  EXPECT_EQ(f.st.logs.list_mode, lmConference);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{1, 1, 7}));
  EXPECT_EQ(f.st.logs.at(2).title.str(), "*1  Starred");
  EXPECT_EQ(f.st.logs.at(3).title.str(), "    7 Seven");

  LogFixture g;
  // Only the low byte of a number counts, and the range check comes after that: 261 - 256 = 5,
  // -236 + 256 = 20, and 12345 - 48 * 256 = 57, which is above 20 and dropped.
  g.dos.AddFile("A:\\LOG\\HOSTA_", Index({"261 low byte of 261 is 5", "-236 and this 20",
                                          "12345 is 57, skipped", long_line}));
  g.st.logs.selected_dir_path = "A:\\LOG\\HOSTA";
  ReadIndexFile(g.st);
  EXPECT_EQ(g.Numbers(), (std::vector<int>{5, 20, 3}));
  // The line is 102 characters long; a title keeps the first 80, leading blank and number
  // included.
  EXPECT_EQ(g.st.logs.at(3).title.str(), long_line.substr(0, 80));
}

TEST(ReadIndexFile, WithoutMarkLineNoEntriesAndProbingFindsTheFiles) {
  LogFixture f;
  f.dos.AddFile("A:\\LOG\\HOSTA_", Index({" 1 General", " 2 Other"}, false));
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_2", "msg", 0);
  // The index opens, so the mode stays lmConference although no entry was read. Conference 2 then
  // comes from looking for capture files in the directory.
  f.Build(lmConference);
  EXPECT_EQ(f.st.logs.list_mode, lmConference);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{2}));
  // An unlisted number is titled with its 37-byte file line.
  EXPECT_EQ(f.st.logs.at(1).title.str(), "hosta_2" + Blanks(14) + "3" + Blanks(15));
}

TEST(ReadIndexFile, ListStopsAt95Entries) {
  LogFixture f;
  std::vector<std::string> lines;
  // The numbers run 1 to 20 over and over. Entry 95 is i = 94, and 94 % 20 + 1 = 15. Conference 1
  // falls on entries 1, 21, 41, 61 and 81, and its one file is counted at each of them.
  for (int i = 0; i < 300; ++i) lines.push_back(" " + std::to_string(i % 20 + 1) + " entry");
  f.dos.AddFile("A:\\LOG\\HOSTA_", Index(lines));
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA~B", "board");
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_1", "msg");
  f.Build(lmConference);
  EXPECT_EQ(f.st.logs.count, 95);
  EXPECT_EQ(f.st.logs.at(95).number, 15);  // no room for the board log
  EXPECT_EQ(f.st.logs.file_count, 5);      // conference 1 listed five times
}

TEST(ReadIndexFile, UnopenableIndexMeansNoIndex) {
  LogFixture f;
  f.dos.AddFile("A:\\LOG\\HOSTA_", Index({" 1 General"}));
  // The file exists but does not open. That is treated like a missing index, in contrast to a read
  // that fails after the open, which raises a run-time error.
  f.dos.FailOpen("A:\\LOG\\HOSTA_");
  f.st.logs.selected_dir_path = "A:\\LOG\\HOSTA";
  ReadIndexFile(f.st);
  EXPECT_EQ(f.st.logs.list_mode, lmNoIndex);
  EXPECT_EQ(f.st.logs.count, 0);
}

TEST(ReadIndexFile, ReadErrorIsARunTimeError) {
  LogFixture f;
  f.dos.AddFile("A:\\LOG\\HOSTA_", Index({" 1 General", " 2 Other", " 3 Third"}));
  f.dos.FailReadAfter("A:\\LOG\\HOSTA_", 3);
  try {
    f.Build(lmConference);
    // Without this line the test would pass when nothing is thrown, since the checks sit in the
    // handler.
    ADD_FAILURE() << "no run-time error";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, kErrReadFault);
    EXPECT_EQ(e.dos_path, "A:\\LOG\\HOSTA_");
  }
}

// The order is: index entries as the index has them, capture files the index does not name, the
// board log (101), the library log (103), then files matching mesopt_masks with number 0.
TEST(BuildLogList, ConferenceListInItsOrder) {
  LogFixture f;
  f.SetMasks(f.st.cfg.settings.mesopt_masks, {"*.TXT"});
  f.dos.AddFile("A:\\LOG\\HOSTA_", Index({" 1 General", " 5 Fifth"}));
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_1", "12345");
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA%1", "12");
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA%5", "1");
  // A capture file is found whatever its archive bit; a listed file needs it.
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_3", "123", 0, kAttrReadOnly);
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA~B", "board");
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_L", "lib");
  f.dos.AddFile("A:\\LOG\\HOSTA\\README.TXT", "r");
  f.dos.AddFile("A:\\LOG\\HOSTA\\NOARC.TXT", "r", 0, 0);
  f.Build(lmConference);

  const LogList& logs = f.st.logs;
  EXPECT_EQ(logs.list_mode, lmConference);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{1, 5, 3, 101, 103, 0}));
  // Log and title files count separately: two for conference 1, one each for 5, 3, 101 and 103,
  // and README.TXT. NOARC.TXT is left out for its missing archive bit.
  EXPECT_EQ(logs.file_count, 7);
  // A build leaves the selected directory current.
  EXPECT_EQ(f.CurrentDir(), "LOG\\HOSTA");
  EXPECT_EQ(logs.selected_dir_path.str(), "A:\\LOG\\HOSTA");

  const LogEntry& one = logs.at(1);
  EXPECT_EQ(one.title.str(), " 1 General");
  EXPECT_TRUE(one.has_log_file && one.has_title_file);
  EXPECT_EQ(one.log_file.name.str(), "HOSTA_1");
  EXPECT_EQ(one.log_file.size, 5);
  EXPECT_EQ(one.title_file.size, 2);
  const LogEntry& five = logs.at(2);
  // A title file alone leaves the entry without a log file, but it still adds to file_count.
  EXPECT_FALSE(five.has_log_file);
  EXPECT_TRUE(five.has_title_file);
  EXPECT_EQ(logs.at(3).title.str(), "hosta_3" + Blanks(14) + "3" + Blanks(15));
  EXPECT_EQ(logs.at(4).title.str(), Sj("☆                          掲示板"));
  EXPECT_EQ(logs.at(5).title.str(), Sj("☆                          ﾗｲﾌﾞﾗﾘ"));
  EXPECT_EQ(logs.at(5).log_file.name.str(), "HOSTA_L");
  EXPECT_EQ(logs.at(6).log_file.name.str(), "README.TXT");
  // The name is padded to eight before its extension, and the size ends in column 22: 12 + 9 + 1
  // characters, then 15 blanks, make the 37.
  EXPECT_EQ(logs.at(6).title.str(), "readme  .txt" + Blanks(9) + "1" + Blanks(15));
}

TEST(BuildLogList, IndexEntriesWithoutFilesStay) {
  LogFixture f;
  f.dos.AddFile("A:\\LOG\\HOSTA_", Index({" 1 General", " 2 Other"}));
  f.Build(lmConference);
  EXPECT_EQ(f.st.logs.list_mode, lmConference);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{1, 2}));
  // count and file_count are independent: an index entry stays in the list even when none of its
  // files exist.
  EXPECT_EQ(f.st.logs.file_count, 0);
}

// Library mode reads the index ending in "#" and looks for library files only, so the conference
// index, HOSTA_1 and the board log must not show up. HOSTA$5 is number 10 + 5 = 15.
TEST(BuildLogList, LibraryList) {
  LogFixture f;
  f.dos.AddFile("A:\\LOG\\HOSTA#", Index({" 2 Programs"}));
  f.dos.AddFile("A:\\LOG\\HOSTA_", Index({" 1 General"}));
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA#2", "lib");
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA$5", "lib");
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_1", "msg");
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA~B", "board");
  f.Build(lmLibrary);
  EXPECT_EQ(f.st.logs.list_mode, lmLibrary);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{2, 15}));
  EXPECT_EQ(f.FileNames(), (std::vector<std::string>{"HOSTA#2", "HOSTA$5"}));
  EXPECT_EQ(f.st.logs.file_count, 2);
}

// Without an index, a file is listed if a file of its name plus "_" lies beside the directory, and
// the first line of that companion is the title. OLD and HOSTA_1 have no companion; NOARC has one
// but lacks the archive bit.
TEST(BuildLogList, CompanionListingWithoutIndex) {
  LogFixture f;
  for (const char* name : {"NEWS", "OLD", "NOARC", "ABCDEFGH", "DEF.TXT", "HOSTA_1"}) {
    f.dos.AddFile(std::string("A:\\LOG\\HOSTA\\") + name, "x", 0,
                  std::string_view(name) == "NOARC" ? kAttrReadOnly : kAttrArchive);
  }
  f.dos.AddFile("A:\\LOG\\NEWS_", "News of the day\r\nsecond line\r\n");
  f.dos.AddFile("A:\\LOG\\NOARC_", "no archive bit");
  // Names a companion search would also find, but too long or with an extension.
  f.dos.AddFile("A:\\LOG\\ABCDEFGH", "x");
  f.dos.AddFile("A:\\LOG\\DEF.TXT", "x");
  f.Build(lmConference);
  EXPECT_EQ(f.st.logs.list_mode, lmNoIndex);
  EXPECT_EQ(f.FileNames(), (std::vector<std::string>{"NEWS"}));
  EXPECT_EQ(f.st.logs.at(1).title.str(), "News of the day");
  EXPECT_EQ(f.st.logs.file_count, 1);
}

TEST(BuildLogList, DotEntryOfTheLogDirectory) {
  // No index A:\LOG_ beside the log directory: its own files with a companion are listed.
  LogFixture f;
  f.SetDirs({".", "HOSTA"});
  f.dos.AddFile("A:\\LOG\\NEWS", "x");
  f.dos.AddFile("A:\\LOG\\NEWS_", "");
  f.Build(lmConference);
  EXPECT_EQ(f.st.logs.selected_dir_path.str(), "A:\\LOG");
  EXPECT_EQ(f.st.logs.list_mode, lmNoIndex);
  EXPECT_EQ(f.FileNames(), (std::vector<std::string>{"NEWS"}));
  EXPECT_EQ(f.st.logs.at(1).title.str(), "");
  EXPECT_EQ(f.CurrentDir(), "LOG");

  // A root log directory: the selected path is the drive alone, the index the file "_" there.
  PaneFixture r;
  r.UseLogDir("A:\\");
  r.SetDirs({"."});
  r.dos.AddFile("A:\\_", Index({" 4 Root conference"}));
  // This fixture is the plain PaneFixture, since LogFixture fixes the log directory to A:\LOG\, so
  // the mode is set by hand.
  r.st.logs.requested_list_mode = lmConference;
  BuildLogList(r.st);
  EXPECT_EQ(r.st.logs.selected_dir_path.str(), "A:");
  EXPECT_EQ(r.st.logs.list_mode, lmConference);
  EXPECT_EQ(r.st.logs.count, 1);
  EXPECT_EQ(r.st.logs.at(1).number, 4);
}

// Neither index nor companions exist, so the list falls back to file_masks. Unsorted, the files
// come in the order of the masks; each mask here matches one file, so the expected names follow
// the masks one to one.
TEST(BuildLogList, PlainFilesMaskByMaskAndSorted) {
  struct Case {
    bool sort;
    std::vector<std::string> expected;
  } cases[] = {
      {false, {"ZED", "LOGA", "LOG.OLD", "LOG", "A.TXT"}},
      {true, {"A.TXT", "LOG", "LOG.OLD", "LOGA", "ZED"}},
  };
  for (const Case& c : cases) {
    LogFixture f;
    f.SetMasks(f.st.cfg.settings.file_masks, {"Z*", "LOGA", "LOG.OLD", "LOG", "*.TXT"});
    f.st.cfg.settings.sort_files = c.sort;
    for (const char* name : {"ZED", "LOG", "LOG.OLD", "LOGA", "A.TXT"}) {
      f.dos.AddFile(std::string("A:\\LOG\\HOSTA\\") + name, "x");
    }
    f.dos.AddFile("A:\\LOG\\HOSTA\\HIDDEN.TXT", "x", 0, 0);  // no archive bit
    f.Build(lmConference);
    EXPECT_EQ(f.st.logs.list_mode, lmFiles);
    EXPECT_EQ(f.FileNames(), c.expected) << c.sort;
    EXPECT_EQ(f.st.logs.file_count, 5);
  }
}

TEST(BuildLogList, CaptureFilesWithoutIndexAreNotProbed) {
  LogFixture f;
  f.SetMasks(f.st.cfg.settings.file_masks, {"*.LOG"});
  for (const char* name : {"HOSTA_1", "HOSTA%1", "HOSTA#2"}) {
    f.dos.AddFile(std::string("A:\\LOG\\HOSTA\\") + name, "x");
  }
  f.Build(lmConference);
  EXPECT_EQ(f.st.logs.list_mode, lmFiles);
  EXPECT_EQ(f.st.logs.count, 0);
  EXPECT_EQ(f.st.logs.file_count, 0);
}

TEST(BuildLogList, SortFilesInAConferenceListSortsOnlyTheAppendedFiles) {
  LogFixture f;
  f.st.cfg.settings.sort_files = 1;
  f.SetMasks(f.st.cfg.settings.mesopt_masks, {"*.TXT"});
  // 5 stands before 1 on purpose: sorting must leave the index order alone.
  f.dos.AddFile("A:\\LOG\\HOSTA_", Index({" 5 Fifth", " 1 First"}));
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_5", "x");
  f.dos.AddFile("A:\\LOG\\HOSTA\\HOSTA%1", "x");
  // Directory order A!.TXT, A.TXT, Z.TXT; by sort key A.TXT comes first.
  f.dos.AddFile("A:\\LOG\\HOSTA\\Z.TXT", "x");
  f.dos.AddFile("A:\\LOG\\HOSTA\\A!.TXT", "x");
  f.dos.AddFile("A:\\LOG\\HOSTA\\A.TXT", "x");
  f.Build(lmConference);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{5, 1, 0, 0, 0}));
  // Conference 1 has just a title file, hence the empty name. A.TXT precedes A!.TXT, as it does
  // when names are padded to eight: a blank (20h) sorts before "!" (21h), whereas "." (2Eh) would
  // sort after it.
  EXPECT_EQ(f.FileNames(), (std::vector<std::string>{"HOSTA_5", "", "A.TXT", "A!.TXT", "Z.TXT"}));
}

TEST(BuildLogList, DirectoryThatCannotBeEnteredGivesAnEmptyList) {
  const std::string marker = Sj("ｵｰﾊﾞ ﾌﾛｰ");
  for (bool removed : {false, true}) {
    LogFixture f;
    f.dos.AddFile("A:\\LOG\\HOSTA_", Index({" 1 General"}));
    f.SetDirs({"HOSTA", marker});
    if (removed) {
      f.dos.Remove("A:\\LOG\\HOSTA");
    } else {
      // The cursor counts from 1, so 2 selects the marker text, which names no directory on the
      // disk. The other round keeps the cursor on HOSTA but removes the directory.
      f.st.loop.dir_cursor = 2;
    }
    f.st.logs.count = 7;  // a previous list
    // Drops the calls made during setup, so the loop below sees the build's own calls alone.
    f.dos.calls.clear();
    f.Build(lmConference);
    EXPECT_EQ(f.st.logs.list_mode, lmFiles);
    EXPECT_EQ(f.st.logs.count, 0);
    EXPECT_EQ(f.st.logs.file_count, 0);
    EXPECT_EQ(f.CurrentDir(), "LOG");
    for (const std::string& call : f.dos.calls) {
      EXPECT_EQ(call.rfind("ChangeDir", 0), 0u) << call;  // nothing read or searched
    }
  }
}

TEST(BuildLogList, TenThousandFilesStopAt95) {
  LogFixture f;
  // Starting at 10000 keeps the names equally long, so number order and name order agree and entry
  // 95 is 10000 + 94.
  for (int i = 0; i < 10000; ++i) f.dos.AddFile("A:\\LOG\\HOSTA\\F" + std::to_string(10000 + i));
  f.Build(lmConference);
  EXPECT_EQ(f.st.logs.list_mode, lmFiles);
  EXPECT_EQ(f.st.logs.count, 95);
  EXPECT_EQ(f.st.logs.file_count, 95);
  EXPECT_EQ(f.st.logs.at(95).log_file.name.str(), "F10094");
}

TEST(BuildLogList, MarksTheSelectedCellAndClearsThePane) {
  LogFixture f;
  f.st.cfg.settings.split_layout = 1;
  f.st.cfg.settings.attr[AttrDirSelected] = 0x84;
  DrawDirPane(f.st);  // lays the cell out; the log pane starts in row 4
  f.screen.WriteAt(1, 10, "stale");
  f.Build(lmConference);
  // The attribute set above differs from the one left current at the end (224, E0h), so marking
  // the cell must not change what later output is drawn with.
  EXPECT_EQ(f.AttrAt(3, 2), 0x84);
  EXPECT_EQ(f.At(1, 10, 5), "     ");
  EXPECT_EQ(f.CurrentAttr(), 224);
}

TEST(ReadFirstLine, EmptyFileAndFailures) {
  LogFixture f;
  f.dos.AddFile("A:\\LOG\\EMPTY_", "");
  f.dos.AddFile("A:\\LOG\\LONG_", std::string(300, 'y') + "\rnext");
  EXPECT_EQ(ReadFirstLine(f.st, "EMPTY_").str(), "");
  // The result holds at most 255 characters, so the line is cut long before its CR.
  EXPECT_EQ(ReadFirstLine(f.st, "LONG_").str(), std::string(255, 'y'));
  f.dos.FailOpen("A:\\LOG\\EMPTY_", kErrAccessDenied);
  // Unlike an index, a companion that does not open is an error and not a missing file.
  EXPECT_THROW(ReadFirstLine(f.st, "EMPTY_"), RunTimeError);
  f.dos.FailReadAfter("A:\\LOG\\LONG_", 0);
  EXPECT_THROW(ReadFirstLine(f.st, "LONG_"), RunTimeError);
}

}  // namespace
}  // namespace qiv
