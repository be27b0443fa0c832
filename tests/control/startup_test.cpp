/*
 * Covers the run's start and end: command line parsing, the return buffer in the parent's memory,
 * the usage text, the recorded start state and the chain of exit steps. Parse turns a command line
 * into a plain result, while the State keeps what was parsed for later calls such as
 * ReturnPathToParent. RecordingMemory takes the place of the parent's memory, so it must be set in
 * st.parent before the arguments are parsed, as parsing may already write there.
 */
#include "control/startup.h"

#include <gtest/gtest.h>

#include <map>

#include "fixture.h"
#include "platform/errors.h"

namespace qiv {
namespace {

// Parent memory that keeps a log of the writes in their order. With `fail` set, a write is refused
// and leaves no record.
class RecordingMemory : public ParentMemory {
 public:
  bool Write(std::uint32_t linear, std::string_view bytes) override {
    if (fail) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      cells[linear + static_cast<std::uint32_t>(i)] = bytes[i];
    }
    writes.push_back({linear, std::string(bytes)});
    return true;
  }
  bool Read(std::uint32_t, char*, std::size_t) override { return false; }
  bool fail = false;
  std::map<std::uint32_t, char> cells;
  std::vector<std::pair<std::uint32_t, std::string>> writes;
};

struct ParseResult {
  std::string log_dir, cfg_file;
  std::uint16_t seg = 0, ofs = 0;
  bool usage = false;
  std::string usage_message;
};

// Usage requests arrive as an exception and become a flag and a message. The other fields are read
// from the State afterwards in either case, so values from an earlier parse on the same State can
// show up in the result.
ParseResult Parse(State& st, std::vector<std::string> args) {
  ParseResult r;
  try {
    ParseCommandLine(st, args);
  } catch (const UsageRequest& u) {
    r.usage = true;
    r.usage_message = u.message.str();
  }
  r.log_dir = st.cfg.settings.cmd_log_dir.str();
  r.cfg_file = st.start.cmd_cfg_file.str();
  r.seg = st.start.return_seg;
  r.ofs = st.start.return_ofs;
  return r;
}

const std::string kBadAddress =
    "\xB1\xC4\xDE\xDA\xBD\x8Ew\x92\xE8\x88\xE1\x82\xA4\x82\xC5\x82\xB7 !!";

TEST(ParseCommandLine, SwitchesAndLogDirectory) {
  // The last log directory wins, names come out in upper case, and 300 letters are cut to 67.
  // Unknown switches are passed over. In "12G4" the hex reading ends at the G, which leaves 0x12.
  struct Case {
    std::vector<std::string> args;
    std::string log_dir, cfg;
    std::uint16_t seg, ofs;
  } cases[] = {
      {{}, "", "", 0, 0},
      {{"a:\\logs", "b:\\logs"}, "B:\\LOGS", "", 0, 0},
      {{"/cmy.cfg"}, "", "MY.CFG", 0, 0},
      {{"/c"}, "", "", 0, 0},
      {{"/", "-", "/x", "-zz"}, "", "", 0, 0},
      {{"/r1234:5678"}, "", "", 0x1234, 0x5678},
      {{"-R1234:5678"}, "", "", 0x1234, 0x5678},
      {{"/rFFFF:8000"}, "", "", 0xFFFF, 0x8000},
      {{"/r12G4:0010"}, "", "", 0x12, 0x10},
      {{"/rA000:0000"}, "", "", 0xA000, 0},
      // Words split at any byte of 32 or less, as in a DOS command tail.
      {{"log1 /cx.cfg"}, "LOG1", "X.CFG", 0, 0},
      {{std::string(300, 'q')}, std::string(67, 'Q'), "", 0, 0},
  };
  for (const Case& c : cases) {
    testing::Fixture f;
    ParseResult r = Parse(f.st, c.args);
    EXPECT_FALSE(r.usage);
    EXPECT_EQ(r.log_dir, c.log_dir);
    EXPECT_EQ(r.cfg_file, c.cfg);
    EXPECT_EQ(r.seg, c.seg);
    EXPECT_EQ(r.ofs, c.ofs);
  }
}

TEST(ParseCommandLine, MalformedAddressAndHelpShowTheUsageScreen) {
  // The address needs four characters, a colon and four more. These lack the colon, have one
  // character too few, have one too many, or have no address at all.
  for (const char* bad : {"/r12345678", "/r1234:567", "/r1234:56789", "/r"}) {
    testing::Fixture f;
    ParseResult r = Parse(f.st, {bad});
    EXPECT_TRUE(r.usage) << bad;
    EXPECT_EQ(r.usage_message, kBadAddress) << bad;
  }
  testing::Fixture f;
  ParseResult r = Parse(f.st, {"/?"});
  EXPECT_TRUE(r.usage);
  EXPECT_EQ(r.usage_message, "");
}

TEST(ReturnBuffer, EmptyTextAtStartThenThePathCutTo79Bytes) {
  testing::Fixture f;
  RecordingMemory mem;
  f.st.parent = &mem;
  Parse(f.st, {"/r1234:5678"});
  // A real-mode address is segment * 16 + offset: 0x12340 + 0x5678 = 0x179B8.
  const std::uint32_t at = 0x1234 * 16 + 0x5678;
  ASSERT_EQ(mem.writes.size(), 1u);
  // Parsing alone already writes one zero byte, so the parent finds an empty text if the run ends
  // without choosing a path.
  EXPECT_EQ(mem.writes[0], (std::pair<std::uint32_t, std::string>{at, std::string(1, '\0')}));

  std::string path = "A:\\LOG\\" + std::string(100, 'X');
  // Returning a path ends the run by throwing ProgramExit. The path has 107 bytes; 79 of them and
  // the closing zero byte are written, 80 in total.
  EXPECT_THROW(ReturnPathToParent(f.st, path), ProgramExit);
  ASSERT_EQ(mem.writes.size(), 2u);
  EXPECT_EQ(mem.writes[1].second, path.substr(0, 79) + std::string(1, '\0'));
  EXPECT_EQ(mem.writes[1].first, at);
}

TEST(ReturnBuffer, NotInForceWritesNothing) {
  testing::Fixture f;
  RecordingMemory mem;
  f.st.parent = &mem;
  // The switch parses and its segment is stored, but this address gets no write, not even the
  // empty text.
  Parse(f.st, {"/rA000:0000"});
  EXPECT_TRUE(mem.writes.empty());
  Parse(f.st, {});
  EXPECT_TRUE(mem.writes.empty());
}

TEST(ReturnBuffer, UnwritableMemoryIsReportedOnceAndTheRunGoesOn) {
  testing::Fixture f;
  RecordingMemory mem;
  mem.fail = true;
  f.st.parent = &mem;
  // Both switches fail to write. The first and last places of the message are the same, so it was
  // printed once.
  Parse(f.st, {"/r1000:0000", "/r1000:0001"});
  EXPECT_NE(f.dos.stderr_text.find("return address"), std::string::npos);
  EXPECT_EQ(f.dos.stderr_text.find("return address"), f.dos.stderr_text.rfind("return address"));
}

TEST(Usage, LinesInOrder) {
  std::string u = UsageText("QIV98", "");
  EXPECT_EQ(u.substr(0, 92),
            "\nQIV98 ver 1.03 for PC98\nUsage : QIV98 [<LogDir>] [/c<CfgFile>] [/r<Seg>:<Ofs>]\n\n"
            " LogDir  : ");
  EXPECT_EQ(UsageText("Q", "msg").substr(0, 5), "msg\n\n");
}

// start_dir has no closing backslash except at a drive's root, while start_dir_prefix ends in one
// in both cases, so a file name can be appended to it directly.
TEST(StartState, RecordsTheStartDirectoryAndProgramPath) {
  testing::Fixture f;
  f.dos.AddDir("A:\\WORK");
  f.dos.SetCurrent("A:\\WORK");
  f.dos.SetProgramPath("Z:\\QIV98.EXE");
  ASSERT_TRUE(CaptureStartState(f.st).ok());
  EXPECT_EQ(f.st.start.start_dir, "A:\\WORK");
  EXPECT_EQ(f.st.start.start_dir_prefix, "A:\\WORK\\");
  EXPECT_EQ(f.st.start.program_dir, "Z:\\");
  EXPECT_EQ(f.st.start.program_name, "QIV98");
  EXPECT_EQ(f.st.start.program_ext, ".EXE");

  testing::Fixture root;
  ASSERT_TRUE(CaptureStartState(root.st).ok());
  EXPECT_EQ(root.st.start.start_dir, "A:\\");
  EXPECT_EQ(root.st.start.start_dir_prefix, "A:\\");
}

// The current directory is moved after the start state was captured, so a restore is visible.
// Drive number 1 is A:, and CurrentDir gives the path without drive and leading backslash. The
// handler fails the test if an exit step throws.
TEST(ExitStep, PutsDirectoriesBackUnlessQuitStay) {
  for (ActionCode last : {actQuit, actQuitStay}) {
    testing::Fixture f;
    f.dos.AddDir("A:\\WORK");
    f.dos.AddDir("A:\\LOG\\HOSTA");
    f.dos.SetCurrent("A:\\WORK");
    ASSERT_TRUE(CaptureStartState(f.st).ok());
    f.st.start.log_drive_start_dir = "A:\\WORK";
    f.dos.ChangeDir("A:\\LOG\\HOSTA");
    f.st.loop.current_action = last;
    f.st.exit.RunAll([](std::exception_ptr) { FAIL(); });
    EXPECT_EQ(f.dos.CurrentDir(1)->str(), last == actQuitStay ? "LOG\\HOSTA" : "WORK");
  }
}

// The second step throws after adding its digit. The handler gets that exception, step 1 still
// runs, and the chain is empty afterwards, so a second RunAll would not repeat a step.
TEST(ExitChain, RunsNewestFirstAndEveryStepOnceEvenWhenOneFails) {
  ExitChain chain;
  std::string order;
  chain.Register([&] { order += "1"; });
  chain.Register([&] {
    order += "2";
    throw RunTimeError{kErrAccessDenied, "x", ""};
  });
  chain.Register([&] { order += "3"; });
  int failures = 0;
  chain.RunAll([&](std::exception_ptr) { ++failures; });
  EXPECT_EQ(order, "321");
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(chain.empty());
}

}  // namespace
}  // namespace qiv
