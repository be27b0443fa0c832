#include "commands/launch.h"

#include <gtest/gtest.h>

#include "command_fixture.h"
#include "commands/user_command.h"

namespace qiv {
namespace {

using testing::CommandFixture;

// The system's own screen (no key line) over the user's (key line on, the user's f·1 text),
// with the configured labels applied and something drawn.
struct Launch : CommandFixture {
  Launch() {
    mem.fn_keys[0] = {'d', 'i', 'r', '\r'};
    keyboard.SaveFunctionKeys(keyboard.saved_function_keys);
    st.cfg.fn_key_labels[0] = "VIEW";
    keyboard.SetFunctionKeys(st.cfg.fn_key_labels);
    // The system's own mode: 25 lines without the key line.
    screen.SetScreenMode(modeLines25 | modeKeyLineOff);
    st.layout.screen_bottom = 25;
    screen.WriteAt(1, 1, "PANE");
  }
  // What the screen and keys were like while the program ran.
  struct Seen {
    bool ran = false;
    std::uint16_t mode = 0;
    std::string f1, f20;
    std::uint16_t cell = 0;
    bool cursor_shown = false;
    bool handed_back = false;
    std::string stdout_text;
  } seen;
  void Watch() {
    launcher.during_run = [this] {
      seen.ran = true;
      seen.mode = screen.ReadScreenMode();
      seen.f1 = keyboard.GetFunctionKey(1).str();
      seen.f20 = keyboard.GetFunctionKey(20).str();
      seen.cell = mem.vram_chars[0];
      seen.cursor_shown = mem.work[kWaCursorShown] != 0;
      seen.handed_back = !terminal.taken;
      seen.stdout_text = dos.stdout_text;
    };
  }
};

TEST(RunCommandLine, StepsInTheirOrder) {
  Launch f;
  f.Watch();
  const std::uint16_t own_mode = f.screen.ReadScreenMode();
  f.terminal.taken = true;
  f.st.cmd.command_line = "dir";
  f.st.loop.current_action = actUserFirst;
  const Redraw redraw = RunCommandLine(f.st);

  EXPECT_EQ(f.log, (std::vector<std::string>{"HandBack", "RunInterpreter /C dir", "Take"}));
  ASSERT_TRUE(f.seen.ran);
  // While the program ran: a clear screen in the user's mode, the user's key texts, the echo
  // line written, the cursor shown, the terminal the user's.
  EXPECT_EQ(f.seen.mode, f.screen.ModeAtStart());
  EXPECT_EQ(f.seen.f1, "dir\r");
  EXPECT_EQ(f.seen.cell, 0x20);
  EXPECT_TRUE(f.seen.cursor_shown);
  EXPECT_TRUE(f.seen.handed_back);
  EXPECT_EQ(f.seen.stdout_text, "A:\\LOG\\HOSTA>dir\n");
  // Afterwards: the system's mode and labels, the cursor hidden, the log pane to redraw.
  EXPECT_EQ(f.screen.ReadScreenMode(), own_mode);
  EXPECT_EQ(f.keyboard.GetFunctionKey(1).str(), "VIEW");
  EXPECT_EQ(f.mem.work[kWaCursorShown], 0);
  EXPECT_EQ(redraw, Redraw::kLogPage);
  EXPECT_TRUE(f.keys.empty());  // no key was waited for

  // With the directory pane having the keys, the whole screen is redrawn.
  Launch g;
  g.st.loop.dir_focus = true;
  g.st.loop.current_action = actUserFirst;
  EXPECT_EQ(RunCommandLine(g.st), Redraw::kAll);
}

TEST(RunCommandLine, WaitAfterRunShowsThePromptAndTakesTheKeyBeforeTheScreenComesBack) {
  Launch f;
  f.keys.Push(0x20);
  f.st.loop.current_action = actUserFirst;
  f.st.cmd.command_line = "wc x";
  f.st.cmd.wait_after_run = true;
  std::string prompt;
  std::size_t keys_taken = 0;
  std::uint16_t mode_at_take = 0;
  f.terminal.on_take = [&] {
    keys_taken = f.keys.taken();
    mode_at_take = f.screen.ReadScreenMode();
    for (int col = 66; col < 79; ++col) {
      prompt.push_back(
          static_cast<char>(f.mem.vram_chars[(f.st.layout.screen_bottom - 1) * 80 + col]));
    }
  };
  RunCommandLine(f.st);
  EXPECT_EQ(prompt, "Hit anykey !!");
  EXPECT_EQ(keys_taken, 1u);
  EXPECT_NE(mode_at_take, f.screen.ModeAtStart());
}

TEST(RunCommandLine, TheShellEscape) {
  Launch f;
  f.Watch();
  f.st.loop.current_action = actShell;
  f.st.cmd.command_line = "left over";
  f.st.cmd.wait_after_run = true;  // from the command before: the shell does not wait
  RunCommandLine(f.st);
  EXPECT_EQ(f.launcher.calls, std::vector<std::string>{"RunInterpreter "});
  EXPECT_EQ(f.seen.f20, " EXIT \r");
  EXPECT_EQ(f.seen.stdout_text,
            "EXIT(SHIFT+F\xA5"
            "10)\x82\xC5,QIV98\x82\xC9\x96\xDF\x82\xE9\x82\xC5\x82\xB7\n");
  EXPECT_TRUE(f.keys.empty());
  EXPECT_EQ(f.keys.taken(), 0u);
}

// The bottom row's text (one-byte characters).
std::string BottomRow(const Launch& f) {
  std::string row;
  for (int col = 0; col < 80; ++col) {
    row.push_back(static_cast<char>(f.mem.vram_chars[(f.st.layout.screen_bottom - 1) * 80 + col]));
  }
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST(RunCommandLine, TheTailIsCutAt127BytesUnlessTheCutFallsInsideAnInsertedText) {
  const std::string line(125, 'x');
  struct Case {
    std::vector<TextSpan> inserted;
    bool runs;
  } cases[] = {
      {{}, true},                  // the user's own text: cut
      {{{100, 124, 'C'}}, true},   // the inserted text ends at the limit
      {{{100, 125, 'C'}}, false},  // its last byte would go: another file, maybe
      {{{124, 125, 'N'}}, false},  // all of it would go
  };
  for (const Case& c : cases) {
    Launch f;
    f.st.loop.current_action = actUserFirst;
    f.st.cmd.command_line = std::string_view(line);
    f.st.cmd.inserted = c.inserted;
    const Redraw redraw = RunCommandLine(f.st);
    if (c.runs) {
      EXPECT_EQ(f.launcher.calls,
                std::vector<std::string>{"RunInterpreter /C " + line.substr(0, 124)});
      continue;
    }
    EXPECT_TRUE(f.launcher.calls.empty());
    EXPECT_TRUE(f.log.empty());  // nothing handed back, nothing echoed
    EXPECT_EQ(f.dos.stdout_text, "");
    EXPECT_EQ(redraw, Redraw::kNone);
    EXPECT_EQ(BottomRow(f),
              std::string(" Not run: the command passes 127 bytes inside $") + c.inserted[0].macro);
  }
}

TEST(RunCommandLine, ACommandTheInterpreterRefusesIsNotRun) {
  Launch f;
  f.st.loop.current_action = actUserFirst;
  f.st.cmd.command_line = "cat A:\\X.TXT";
  f.launcher.refusal = "no copy of A:\\X.TXT: No space left on device";
  EXPECT_EQ(RunCommandLine(f.st), Redraw::kNone);
  EXPECT_TRUE(f.launcher.calls.empty());
  EXPECT_EQ(BottomRow(f), " no copy of A:\\X.TXT: No space left on device");
}

TEST(RunCommandLine, AnEchoLineThatCannotBeWrittenIsAWriteFault) {
  Launch f;
  f.st.loop.current_action = actUserFirst;
  f.dos.stdout_fails = true;
  try {
    RunCommandLine(f.st);
    ADD_FAILURE() << "the run went on";
  } catch (const RunTimeError& e) {
    EXPECT_EQ(e.code, kErrWriteFault);
  }
  EXPECT_TRUE(f.launcher.calls.empty());
}

// A host parent at PSP 1234h: its signature, and its run entry at 0100h.
void MakeHost(testing::BytesParentMemory& m, std::string_view signature = "QIVF  !!") {
  m.Write(0x12340 + 0x110, std::string(1, '\x08') + std::string(signature));
  m.Write(0x12340 + 0x120, std::string("\x00\x01", 2));
}

TEST(LaunchCommand, TheHostHandOff) {
  Launch f;
  MakeHost(f.parent);
  f.launcher.facts = {0x0800, 0x1234, 0x9800, true};
  f.st.loop.current_action = actUserFirst;
  f.st.cmd.command_line = "dir";
  RunCommandLine(f.st);
  EXPECT_EQ(f.launcher.calls, std::vector<std::string>{"CallHost 1234:0100"});
  EXPECT_EQ(f.parent.At(0x1234, 0x80, 8), std::string("\x06/C dir\x0D", 8));
  EXPECT_EQ(f.parent.At(0x1234, 0x122, 4), std::string("\x00\x08\x00\x98", 4));

  // The shell: an empty tail, 0Dh at 81h.
  Launch g;
  MakeHost(g.parent);
  g.launcher.facts = {0x0800, 0x1234, 0x9800, true};
  g.st.loop.current_action = actShell;
  RunCommandLine(g.st);
  EXPECT_EQ(g.parent.At(0x1234, 0x80, 2), std::string("\x00\x0D", 2));
}

TEST(LaunchCommand, AHostThatIsNotThereOrDoesNotAnswer) {
  const struct {
    HostCall ends;
    std::vector<std::string> calls;
    const char* notice;  // the start of what the bottom row says afterwards
  } cases[] = {
      {HostCall::kReturned, {"CallHost 1234:0100"}, ""},
      {HostCall::kNoHost, {"CallHost 1234:0100", "RunInterpreter /C dir"}, ""},
      {HostCall::kGivenUp, {"CallHost 1234:0100"}, "The host's run of the command was given up"},
      {HostCall::kTimedOut, {"CallHost 1234:0100"}, "The host did not answer in time"},
      {HostCall::kTooLong, {"CallHost 1234:0100"}, "The host answered with too much"},
  };
  for (const auto& c : cases) {
    Launch f;
    MakeHost(f.parent);
    f.launcher.facts = {0x0800, 0x1234, 0x9800, true};
    f.launcher.host_call = c.ends;
    f.st.loop.current_action = actUserFirst;
    f.st.cmd.command_line = "dir";
    RunCommandLine(f.st);
    EXPECT_EQ(f.launcher.calls, c.calls);
    EXPECT_EQ(f.st.cmd.notice.rfind(c.notice, 0), 0u) << f.st.cmd.notice;
  }
}

TEST(LaunchCommand, AnyOtherParentGoesThroughTheInterpreterUntouched) {
  struct Case {
    const char* label;
    std::string signature;
    bool host_call;
    std::uint16_t parent_psp;
  } cases[] = {
      {"one byte differs", "QIVf  !!", true, 0x1234},
      {"no socket", "QIVF  !!", false, 0x1234},
      {"no parent", "QIVF  !!", true, 0},
  };
  for (const Case& c : cases) {
    Launch f;
    MakeHost(f.parent, c.signature);
    const std::string before = f.parent.bytes;
    f.launcher.facts = {0x0800, c.parent_psp, 0x9800, c.host_call};
    LaunchCommand(f.st, "/C dir", {});
    EXPECT_EQ(f.launcher.calls, std::vector<std::string>{"RunInterpreter /C dir"}) << c.label;
    EXPECT_TRUE(f.parent.bytes == before) << c.label;
  }
}

}  // namespace
}  // namespace qiv
