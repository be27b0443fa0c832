/*
 * Checks how a user command's text turns into the line that runs, and what the run does with it.
 * The expansion tests set the selected path themselves, call ExpandCommand and read its results
 * from st.cmd: the line, the spans of inserted text, the flags and the cut. The run tests leave
 * the choice of path to RunUserCommand, which takes it from the pane state and file count, then
 * expands, lets the user edit if asked, and ends in a launcher call, a path left for the parent
 * program, or nothing run. The fixture's doubles record each of these ends. Each case builds its
 * own fixture, so no call or flag leaks into the next.
 */
#include "commands/user_command.h"

#include <gtest/gtest.h>

#include "command_fixture.h"

namespace qiv {
namespace {

using testing::CommandFixture;

const KeyEvent kRet = QueueKeys::Key(0x1C);
const KeyEvent kEsc = QueueKeys::Key(0x00);

// Each row gives the selected path, the command, the expanded line and the texts that macros put
// in. "$$" yields one "$" that is not read again, so "$$K" becomes "$K" and not a wait flag. A "$"
// at the very end stays, an unknown letter vanishes with its "$", and "$c" works as "$C". A macro
// that yields nothing, such as $Y for a name without an extension, records no span.
TEST(ExpandCommand, EveryMacro) {
  struct Case {
    const char* path;
    const char* command;
    const char* want;
    std::vector<std::string> inserted;
  } cases[] = {
      {"A:\\LOG\\HOSTA\\HOSTA~2", "v $C", "v A:\\LOG\\HOSTA\\HOSTA~2", {"A:\\LOG\\HOSTA\\HOSTA~2"}},
      {"A:\\LOG\\HOSTA\\HOSTA~2", "$D", "A", {"A"}},
      {"A:\\LOG\\HOSTA\\HOSTA~2", "$P", "A:\\LOG\\HOSTA", {"A:\\LOG\\HOSTA"}},
      {"A:\\LOG\\HOSTA\\HOSTA~2", "$P\\INDEX", "A:\\LOG\\HOSTA\\INDEX", {"A:\\LOG\\HOSTA"}},
      {"A:\\LOG\\HOSTA\\HOSTA~2", "$N", "HOSTA~2", {"HOSTA~2"}},
      {"A:\\LOG\\HOSTA\\HOSTA~2", "[$Y]", "[]", {}},
      {"A:\\LOG\\HOSTA\\HOSTA~2", "$X", "A:\\LOG\\HOSTA\\HOSTA~2", {"A:\\LOG\\HOSTA\\HOSTA~2"}},
      {"A:\\LOG\\HOSTA\\HOSTA~2", "$T", "A:\\LOG\\HOSTA\\HOSTA&2", {"A:\\LOG\\HOSTA\\HOSTA&2"}},
      {"A:\\LOG\\HOSTA\\HOSTA~2", "$L", "A:\\LOG\\", {"A:\\LOG\\"}},
      {"A:\\LOG\\HOSTA\\HOSTA~2", "$F", "Z:\\QIV.CFG", {"Z:\\QIV.CFG"}},
      {"A:\\FILE.TXT", "$P", "A:", {"A:"}},
      {"A:\\FILE.TXT", "$Y $X $N", "TXT A:\\FILE FILE", {"TXT", "A:\\FILE", "FILE"}},
      {"A:\\FILE.TXT", "$$K", "$K", {}},
      {"A:\\FILE.TXT", "end$", "end$", {}},
      {"A:\\FILE.TXT", "a$Qb", "ab", {}},
      {"A:\\FILE.TXT", "$c", "A:\\FILE.TXT", {"A:\\FILE.TXT"}},
      {"A:\\FILE.TXT", "a$K$E$_$Sb", "ab", {}},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    f.Command(c.command);
    f.st.cmd.selected_path = c.path;
    ExpandCommand(f.st);
    EXPECT_EQ(f.st.cmd.command_line.str(), c.want) << c.command;
    std::vector<std::string> inserted;
    // A span is a half-open byte range from 0 in the expanded line: for "v $C" with the 20-byte
    // path it is 2 to 22, so end minus begin is the length.
    for (const TextSpan& s : f.st.cmd.inserted) {
      inserted.push_back(f.st.cmd.command_line.str().substr(s.begin, s.end - s.begin));
    }
    EXPECT_EQ(inserted, c.inserted) << c.command;
  }
}

TEST(ExpandCommand, FlagsAndTheCuts) {
  CommandFixture f;
  f.Command("$$K");
  f.st.cmd.selected_path = "A:\\X";
  ExpandCommand(f.st);
  EXPECT_FALSE(f.st.cmd.wait_after_run);

  // The macros leave "abcd" as the line. The edit cursor counts from 1: "$_" stands after two
  // bytes, which gives 3, while 0 below means that no "$_" was given.
  f.Command("ab$_cd$K$E$S");
  EXPECT_EQ(ExpandCommand(f.st), Redraw::kAll);
  EXPECT_TRUE(f.st.cmd.wait_after_run);
  EXPECT_TRUE(f.st.cmd.edit_before_run);
  EXPECT_EQ(f.st.cmd.edit_cursor, 3);

  // The next expansion starts with the flags clear.
  f.Command("x");
  EXPECT_EQ(ExpandCommand(f.st), Redraw::kNone);
  EXPECT_FALSE(f.st.cmd.wait_after_run);
  EXPECT_FALSE(f.st.cmd.edit_before_run);
  EXPECT_EQ(f.st.cmd.edit_cursor, 0);

  // The line is cut at 127 bytes, an inserted path with it.
  f.Command(std::string(120, 'x') + " $C");
  // The 120 letters and the blank take 121 bytes, so the path starts at offset 121 and only 6 of
  // its 20 bytes fit before 127. The span must end at the cut as well, or it would point past the
  // line.
  f.st.cmd.selected_path = "A:\\LOG\\HOSTA\\HOSTA~2";
  ExpandCommand(f.st);
  EXPECT_EQ(f.st.cmd.command_line.size(), 127u);
  ASSERT_EQ(f.st.cmd.inserted.size(), 1u);
  EXPECT_EQ(f.st.cmd.inserted[0].begin, 121u);
  EXPECT_EQ(f.st.cmd.inserted[0].end, 127u);
  EXPECT_EQ(f.st.cmd.cut_macro, 'C');  // the cut fell inside it
  // Here 90 + 1 + 7 + 1 + 20 = 119 bytes, so both insertions fit, and the 'C' left by the
  // expansion before must be cleared.
  f.Command(std::string(90, 'x') + " $N $C");
  ExpandCommand(f.st);
  EXPECT_EQ(f.st.cmd.cut_macro, 0);
}

// The path starts at offset pad + 3. With 105 that is 108, which leaves 19 bytes for a path of 20,
// so only the last byte is lost; with 120 four bytes remain, and with 124 the path starts exactly
// at 127 and none of it fits. All three must be refused before the terminal is handed back.
TEST(RunUserCommand, ALineCutInsideAnInsertedPathIsNotRun) {
  // The path of HOSTA~2 cut short (HOSTA~, HOSTA) would name another file, or none.
  for (const std::size_t pad : {105u, 120u, 124u}) {
    CommandFixture f;
    f.Command("a " + std::string(pad, 'x') + " $C$K");
    f.st.layout.screen_bottom = 25;
    RunUserCommand(f.st);
    EXPECT_TRUE(f.launcher.calls.empty()) << pad;
    EXPECT_EQ(f.terminal.hand_backs, 0) << pad;
    std::string row;
    // Row 25 starts at cell 24 * 80, and col 1 is its second cell, so the comparison begins in the
    // second screen column.
    for (int col = 1; col < 60; ++col)
      row.push_back(static_cast<char>(f.mem.vram_chars[24 * 80 + col]));
    EXPECT_EQ(row.substr(0, 47), "Not run: the command passes 127 bytes inside $C") << pad;
  }
  CommandFixture fits;
  // This line is 2 + 80 + 1 + 20 = 103 bytes, well under the limit, and shows that the refusal
  // depends on the cut and not on the macro.
  fits.Command("a " + std::string(80, 'x') + " $C");
  RunUserCommand(fits.st);
  EXPECT_EQ(fits.launcher.calls.size(), 1u);
}

// Only the mark before the last character of the name changes, "~" to "&" and "_" to "%", and an
// extension is carried over. A and B count as log numbers like the digits, but L and C do not, so
// those names come back as they were, as do a bare "_1" and an empty path.
TEST(TitleLogPath, MessageLogsGiveTheirTitleLogs) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"A:\\LOG\\HOSTA\\HOSTA~2", "A:\\LOG\\HOSTA\\HOSTA&2"},
      {"A:\\LOG\\HOSTA\\HOSTA_A", "A:\\LOG\\HOSTA\\HOSTA%A"},
      {"A:\\LOG\\HOSTA\\HOSTA~B", "A:\\LOG\\HOSTA\\HOSTA&B"},
      {"A:\\LOG\\HOSTA\\HOSTA%1", "A:\\LOG\\HOSTA\\HOSTA%1"},  // a title log
      {"A:\\LOG\\HOSTA\\HOSTA_L", "A:\\LOG\\HOSTA\\HOSTA_L"},  // a library log
      {"A:\\LOG\\HOSTA\\HOSTA_C", "A:\\LOG\\HOSTA\\HOSTA_C"},
      {"A:\\LOG\\HOSTA\\HOSTA_1.TXT", "A:\\LOG\\HOSTA\\HOSTA%1.TXT"},
      {"_1", "_1"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TitleLogPath(c.path).str(), c.want) << c.path;
}

// Which path a command acts on in each screen arrangement, seen in the echo line and the run.
TEST(RunUserCommand, TheSelectionByScreenArrangement) {
  // The text before ">" in the echo is the directory shown as the prompt, and the rest is the
  // expanded line. With an empty list the path ends in its backslash, without a name. In the split
  // layout the log pane's file is used even while the directory pane has the keys.
  struct Case {
    const char* label;
    bool split, dir_focus, title_view;
    int file_count;
    const char* echo;
  } cases[] = {
      {"directory pane alone", false, true, false, 1, "A:\\LOG>v A:\\LOG\\HOSTB\n"},
      {"log pane", false, false, false, 1, "A:\\LOG\\HOSTA>v A:\\LOG\\HOSTA\\HOSTA~2\n"},
      {"log pane, titles", false, false, true, 1, "A:\\LOG\\HOSTA>v A:\\LOG\\HOSTA\\HOSTA&2\n"},
      {"empty list", false, false, false, 0, "A:\\LOG\\HOSTA>v A:\\LOG\\HOSTA\\\n"},
      {"split, directory keys", true, true, false, 1, "A:\\LOG\\HOSTA>v A:\\LOG\\HOSTA\\HOSTA~2\n"},
  };
  for (const Case& c : cases) {
    CommandFixture f;
    f.st.cfg.settings.split_layout = c.split;
    f.st.cfg.settings.title_view = c.title_view;
    f.st.loop.dir_focus = c.dir_focus;
    f.st.logs.file_count = static_cast<std::int16_t>(c.file_count);
    f.Command("v $C");
    RunUserCommand(f.st);
    EXPECT_EQ(f.dos.stdout_text, c.echo) << c.label;
    ASSERT_EQ(f.launcher.calls.size(), 1u) << c.label;
    const std::string echo = c.echo;
    // The expected launch is cut out of the echo: it starts after ">", and the 2 taken off the
    // length stands for the ">" itself and the closing newline.
    EXPECT_EQ(
        f.launcher.calls[0],
        "RunInterpreter /C " + echo.substr(echo.find('>') + 1, echo.size() - echo.find('>') - 2))
        << c.label;
  }
}

TEST(RunUserCommand, QivReturnsTheSelectionToTheParentOnlyWithAReturnAddress) {
  for (bool upper : {false, true}) {
    CommandFixture f;
    f.st.cfg.settings.upper_case_names = upper;
    f.st.start.return_seg = 0x1000;
    f.st.start.return_ofs = 0x0010;
    f.Command("qiv $C");
    // Handing the path to the parent ends the program through a ProgramExit, so a normal return
    // from RunUserCommand is the failure here.
    try {
      RunUserCommand(f.st);
      ADD_FAILURE() << "the run went on";
    } catch (const ProgramExit& e) {
      EXPECT_EQ(e.code, 0);
    }
    const std::string want = upper ? "A:\\LOG\\HOSTA\\HOSTA~2" : "a:\\log\\hosta\\hosta~2";
    // One byte more than the path is compared, because the parent needs the NUL that ends it.
    EXPECT_EQ(f.parent.At(0x1000, 0x10, want.size() + 1), want + std::string(1, '\0'));
    EXPECT_TRUE(f.launcher.calls.empty());
  }
  // Without the address the same command goes to the interpreter; "QIV" without its blank too.
  for (const char* command : {"QIV $C", "QIV$C"}) {
    CommandFixture f;
    // "QIV $C" gets segment 0, which counts as no return address although the offset is set.
    // "QIV$C" gets a full address but has no blank after the name, so it is an ordinary command.
    f.st.start.return_seg =
        static_cast<std::uint16_t>(std::string(command) == "QIV$C" ? 0x1000 : 0);
    f.st.start.return_ofs = 0x10;
    f.Command(command);
    RunUserCommand(f.st);
    EXPECT_EQ(f.launcher.calls.size(), 1u) << command;
  }
}

TEST(RunUserCommand, EditBeforeRun) {
  {
    // RET runs the line as edited; the cursor starts one blank after the command.
    CommandFixture f;
    f.Command("less $C$E");
    f.keys.Push(QueueKeys::Chars("x")).Push(kRet);
    RunUserCommand(f.st);
    EXPECT_EQ(f.launcher.calls,
              std::vector<std::string>{"RunInterpreter /C less A:\\LOG\\HOSTA\\HOSTA~2 x"});
    // The inserted path the user left alone is still marked as inserted.
    EXPECT_EQ(f.launcher.inserted_texts[0], std::vector<std::string>{"A:\\LOG\\HOSTA\\HOSTA~2"});
  }
  {
    // "$_" at the start puts the cursor on the first byte; the typed text goes in front.
    CommandFixture f;
    // The line expands to a blank and the path, whose span is 1 to 21. Four bytes typed in front
    // must move the span to 5 to 25, or the marked text would no longer be the path.
    f.Command("$_$E $C");
    f.keys.PushText("grep").Push(kRet);
    RunUserCommand(f.st);
    EXPECT_EQ(f.launcher.calls,
              std::vector<std::string>{"RunInterpreter /C grep A:\\LOG\\HOSTA\\HOSTA~2"});
    EXPECT_EQ(f.launcher.inserted_texts[0], std::vector<std::string>{"A:\\LOG\\HOSTA\\HOSTA~2"});
  }
  {
    // ESC runs nothing and redraws the log pane only.
    CommandFixture f;
    f.Command("less $C$E$S");
    // A key is typed before ESC to show that a changed line is dropped too.
    f.keys.Push(QueueKeys::Chars("x")).Push(kEsc);
    EXPECT_EQ(RunUserCommand(f.st), Redraw::kLogPage);
    EXPECT_TRUE(f.launcher.calls.empty());
    EXPECT_EQ(f.terminal.hand_backs, 0);
  }
}

}  // namespace
}  // namespace qiv
