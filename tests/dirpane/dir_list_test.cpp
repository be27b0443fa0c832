// The log directory and the directory list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dirpane/dir_list.h"
#include "dirpane/dirpane.h"
#include "dirpane/fixture.h"
#include "platform/errors.h"

namespace qiv {
namespace {

using testing::PaneFixture;
using testing::Sj;

// The list counts from 1, so the loop includes count itself; an empty list gives an empty vector.
std::vector<std::string> Names(const DirList& dirs) {
  std::vector<std::string> r;
  for (int i = 1; i <= dirs.count; ++i) r.push_back(dirs.at(i).name.str());
  return r;
}

// Started in A:\WORK, with drive B: whose current directory is B:\LOGS.
struct ResolveFixture : PaneFixture {
  ResolveFixture() {
    dos.AddDrive('B');
    dos.AddDir("A:\\WORK\\LOG");
    dos.AddDir("A:\\LOG");
    dos.AddDir("B:\\LOGS");
    dos.AddDir("B:\\TOOLS");
    // SetCurrent also makes its drive the current one, so B: has to come first and A:\WORK last.
    // A: is then current while B: still remembers \LOGS, which the "B:" case relies on.
    dos.SetCurrent("B:\\LOGS");
    dos.SetCurrent("A:\\WORK");
    st.start.start_dir_prefix = "A:\\WORK\\";
  }
  // The usage message ResolveLogDir ends with, or "" when it returned.
  std::string Resolve(std::string_view log_dir) {
    st.cfg.settings.cmd_log_dir = log_dir;
    try {
      ResolveLogDir(st);
    } catch (const UsageRequest& u) {
      return u.message.str();
    }
    return "";
  }
};

// A resolved log directory ends in "\", while the current directory has neither drive nor leading
// "\", so a root reads as "". An empty command leads to the root but "." stays in A:\WORK, and
// "..\LOG" climbs from A:\WORK to A:\LOG.
TEST(ResolveLogDir, PathRules) {
  struct Case {
    const char* cmd;
    const char* log_dir;
    const char* current;  // the current drive's directory afterwards
  } cases[] = {
      {"\\", "A:\\", ""},
      {"LOG", "A:\\WORK\\LOG\\", "WORK\\LOG"},
      {"\\LOG", "A:\\LOG\\", "LOG"},
      {"B:", "B:\\LOGS\\", "LOGS"},
      {"B:\\TOOLS", "B:\\TOOLS\\", "TOOLS"},
      {".", "A:\\WORK\\", "WORK"},
      {"", "A:\\", ""},
      {"..\\LOG", "A:\\LOG\\", "LOG"},
      {"LOG\\", "A:\\WORK\\LOG\\", "WORK\\LOG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    // Each case needs a fresh fixture: a resolve that succeeds changes the current directory, and
    // a relative command such as "LOG" would start from the previous result.
    ResolveFixture f;
    EXPECT_EQ(f.Resolve(c.cmd), "");
    EXPECT_EQ(f.st.log_dir.str(), c.log_dir);
    ASSERT_TRUE(f.dos.CurrentDir(0).has_value());
    EXPECT_EQ(f.dos.CurrentDir(0)->str(), c.current);
  }
}

TEST(ResolveLogDir, RemembersTheLogDrivesDirectory) {
  ResolveFixture f;
  EXPECT_EQ(f.Resolve("B:\\TOOLS"), "");
  // B: was in \LOGS until the command moved it to \TOOLS, so the saved value must be taken before
  // the change.
  EXPECT_EQ(f.st.start.log_drive_start_dir.str(), "B:\\LOGS");
  EXPECT_EQ(f.dos.CurrentDrive(), 2);
}

TEST(ResolveLogDir, MissingDirectoryOrDriveEndsWithUsage) {
  const std::string missing = Sj(" 見つからない !!");
  {
    ResolveFixture f;
    EXPECT_EQ(f.Resolve("NOLOG"), "A:\\WORK\\NOLOG\\" + missing);
    // Nothing changed: the start-up directory is still current.
    EXPECT_EQ(f.dos.CurrentDir(0)->str(), "WORK");
  }
  {
    ResolveFixture f;
    // B:\LOGS exists in the fixture and the fake disk's ChangeDir ignores free space, so the usage
    // message can come only from the answer of -1.
    f.dos.SetFreeSpace('B', -1);
    EXPECT_EQ(f.Resolve("B:\\LOGS"), "B:\\LOGS\\" + missing);
  }
  {
    // An unmounted drive cannot report its directory: the text itself is used.
    ResolveFixture f;
    std::string msg = f.Resolve("Q:");
    EXPECT_EQ(msg.substr(0, 3), "Q:\\");
    EXPECT_EQ(msg.substr(msg.size() - missing.size()), missing);
  }
}

// A log directory whose path does not fit 66 bytes is not found, by its full name; it is never
// cut to the name of a neighbour.
TEST(ResolveLogDir, PathLongerThanADosPathIsNotFound) {
  const std::string missing = Sj(" 見つからない !!");
  std::string parent = "A:\\LOG";
  for (int i = 0; i < 6; ++i) parent += "\\12345678";  // 61 bytes
  ResolveFixture f;
  f.dos.AddDir(parent + "\\HOSTNAME");  // 70 bytes with its final "\"
  f.dos.AddDir(parent + "\\HOSTN");     // where a cut to 67 bytes would lead
  f.dos.AddDir(parent + "\\HOST");      // 66 bytes with its final "\": fits
  // substr(2) drops "A:", so the command is rooted on the current drive, yet the message must show
  // the drive and the full 70-byte path.
  EXPECT_EQ(f.Resolve(parent.substr(2) + "\\HOSTNAME"), parent + "\\HOSTNAME\\" + missing);
  EXPECT_EQ(f.dos.CurrentDir(0)->str(), "WORK");
  // A second disk without the longer neighbours shows that 66 bytes are still accepted.
  ResolveFixture g;
  g.dos.AddDir(parent + "\\HOST");
  EXPECT_EQ(g.Resolve(parent.substr(2) + "\\HOST"), "");
  EXPECT_EQ(g.st.log_dir.str(), parent + "\\HOST\\");
}

TEST(BuildDirList, RootGetsADotPerMatchingMask) {
  PaneFixture f;
  f.dos.AddDir("A:\\HOSTA");
  f.dos.AddDir("A:\\HOSTB");
  f.dos.AddFile("A:\\PLAIN.TXT");
  f.UseLogDir("A:\\");
  // The fake disk reports no "." in a root, so BuildDirList must add both dots itself, one for
  // "*.*" and one for ".". PLAIN.TXT matches too but is no directory.
  f.SetMasks(f.st.cfg.settings.dir_masks, {"*.*", "."});
  BuildDirList(f.st);
  EXPECT_EQ(Names(f.st.dirs), (std::vector<std::string>{".", ".", "HOSTA", "HOSTB"}));
}

TEST(BuildDirList, MasksInOrderDotKeptDotDotDropped) {
  PaneFixture f;
  f.dos.AddDir("A:\\LOG\\NIFTY");
  f.dos.AddDir("A:\\LOG\\PCVAN");
  f.dos.AddDir("A:\\LOG\\NETA");
  f.dos.AddFile("A:\\LOG\\NOTE");
  f.UseLogDir();
  // Mask by mask: "P*" gives PCVAN; "*.*" gives ".", NETA, NIFTY and PCVAN in name order, without
  // ".." and the file NOTE; "." gives the last entry.
  f.SetMasks(f.st.cfg.settings.dir_masks, {"P*", "*.*", "."});
  BuildDirList(f.st);
  // A directory matched twice is listed twice; the "." pattern gives ".".
  EXPECT_EQ(Names(f.st.dirs),
            (std::vector<std::string>{"PCVAN", ".", "NETA", "NIFTY", "PCVAN", "."}));
  for (int i = 1; i <= f.st.dirs.count; ++i) {
    EXPECT_EQ(f.st.dirs.at(i).size, 0);
    EXPECT_EQ(f.st.dirs.at(i).time, 0u);
  }
}

TEST(BuildDirList, SortAndDotFirst) {
  // With sorting on, dot_first changes nothing, because the sort key of "." starts with eight
  // blanks and already precedes the others.
  struct Case {
    bool sort, dot_first;
    std::vector<std::string> expected;
  } cases[] = {
      {false, false, {"LOGA", "LOG.OLD", ".", "LOG"}},
      {false, true, {".", "LOGA", "LOG.OLD", "LOG"}},
      {true, false, {".", "LOG", "LOG.OLD", "LOGA"}},
      {true, true, {".", "LOG", "LOG.OLD", "LOGA"}},
  };
  for (const Case& c : cases) {
    PaneFixture f;
    f.dos.AddDir("A:\\LOG\\LOGA");
    f.dos.AddDir("A:\\LOG\\LOG.OLD");
    f.dos.AddDir("A:\\LOG\\LOG");
    f.UseLogDir();
    // Each mask picks one entry, in an order neither sorted nor dot first, so the unsorted result
    // mirrors the masks.
    f.SetMasks(f.st.cfg.settings.dir_masks, {"LOGA", "LOG.OLD", ".", "LOG"});
    f.st.cfg.settings.sort_dirs = c.sort;
    f.st.cfg.settings.dot_first = c.dot_first;
    BuildDirList(f.st);
    EXPECT_EQ(Names(f.st.dirs), c.expected) << c.sort << c.dot_first;
  }
}

TEST(BuildDirList, FullListEndsInOverflowMarker) {
  const std::string marker = Sj("ｵｰﾊﾞ ﾌﾛｰ");
  ASSERT_EQ(marker.size(), 8u);
  // The list holds 100 records. 99 directories fit whole; with 100 the last slot already goes to
  // the marker, so D1099 is lost.
  for (int dirs : {99, 100, 150}) {
    SCOPED_TRACE(dirs);
    PaneFixture f;
    f.UseLogDir();
    f.SetMasks(f.st.cfg.settings.dir_masks, {"D*"});
    // Counting from 1000 keeps the numbers four digits wide, so name order is number order and
    // entry 99 is D1098.
    for (int i = 0; i < dirs; ++i) f.dos.AddDir("A:\\LOG\\D" + std::to_string(1000 + i));
    BuildDirList(f.st);
    EXPECT_EQ(f.st.dirs.count, dirs == 99 ? 99 : 100);
    EXPECT_EQ(f.st.dirs.at(99).name.str(), "D1098");
    if (dirs > 99) {
      EXPECT_EQ(f.st.dirs.at(100).name.str(), marker);
      EXPECT_EQ(f.st.dirs.at(100).size, 0);
    }
  }
}

TEST(BuildDirList, NothingFoundEndsWithUsage) {
  const std::string expected = "A:\\LOG\\" + Sj(" ﾃﾞｨﾚｸﾄﾘ見つからない !!");
  // Masks without a match and an empty mask list must end alike. "X*" does not even match ".", so
  // nothing at all is found.
  for (bool no_masks : {false, true}) {
    PaneFixture f;
    f.dos.AddFile("A:\\LOG\\NOTE");
    f.UseLogDir();
    f.SetMasks(f.st.cfg.settings.dir_masks, {"X*"});
    if (no_masks) f.st.cfg.settings.dir_masks.count = 0;
    try {
      BuildDirList(f.st);
      ADD_FAILURE() << "no usage screen";
    } catch (const UsageRequest& u) {
      EXPECT_EQ(u.message.str(), expected);
    }
  }
}

// A base name followed by a dot is padded to 8 bytes, so LOG.OLD becomes LOG, five blanks and
// .OLD. A blank sorts below the letters, which puts LOG.OLD after LOG but before LOGA.
TEST(NameSortKey, Keys) {
  EXPECT_EQ(NameSortKey("LOG").str(), "LOG");
  EXPECT_EQ(NameSortKey("LOG.OLD").str(), "LOG     .OLD");
  EXPECT_EQ(NameSortKey(".").str(), "        .");
  EXPECT_EQ(NameSortKey("ABCDEFGHIJ.X").str(), "ABCDEFGHIJ.X");  // longer part is not cut
  EXPECT_LT(NameSortKey("LOG").view(), NameSortKey("LOG.OLD").view());
  EXPECT_LT(NameSortKey("LOG.OLD").view(), NameSortKey("LOGA").view());
  // Bytes compare unsigned: half-width katakana sort after ASCII.
  EXPECT_LT(NameSortKey("ZZZ").view(), NameSortKey("\xB1").view());
}

TEST(SortDirEntries, SelectionSortTakesEarliestOfEqualKeys) {
  // The column byte tags each record, so the exact exchanges show.
  DirEntry list[5];
  const char* names[] = {"B", "A", "B", "A", "C"};
  for (int i = 0; i < 5; ++i) {
    list[i].name = names[i];
    list[i].column = static_cast<std::uint8_t>(i + 1);
  }
  // Positions count from 1 with both ends included, so C5 stays out. Pass one swaps B1 with A2,
  // pass two swaps B1 with A4, and pass three finds B3 ahead of B1 and leaves it. Equal keys can
  // thus change their order.
  SortDirEntries(list, 1, 4);
  std::string order;
  for (const DirEntry& e : list) order += e.name.str() + std::to_string(e.column) + " ";
  EXPECT_EQ(order, "A2 A4 B3 B1 C5 ");

  SortDirEntries(list, 3, 2);  // last - 1 < first: nothing happens
  EXPECT_EQ(list[2].column, 3);
}

TEST(MoveDotFirst, MovesTheFirstDotOnly) {
  DirEntry list[5];
  const char* names[] = {"A", "B", ".", "C", "."};
  for (int i = 0; i < 5; ++i) list[i].name = names[i];
  // A and B, which stood before the dot, each move one place right; C and the later dot stay put.
  MoveDotFirst(list, 5);
  std::string order;
  for (const DirEntry& e : list) order += e.name.str();
  EXPECT_EQ(order, ".ABC.");

  DirEntry short_list[2];
  short_list[0].name = "A";
  short_list[1].name = ".";
  MoveDotFirst(short_list, 1);  // the dot lies outside the count
  EXPECT_EQ(short_list[0].name.str(), "A");
}

}  // namespace
}  // namespace qiv
