/*
 * Runs whole sessions through RunSystem on the in-memory platform and checks what a user would
 * notice: exit status, output, current directory and function keys. Session prepares the files,
 * Config writes the configuration, keys are pushed in advance, and Go runs the session. The files
 * and keys must be in place before Go, which returns when the run has ended. The HostOptions tests
 * at the end stand apart: they check how host options are split from the DOS arguments.
 */
#include "control/system.h"

#include <gtest/gtest.h>

#include "control/host_options.h"
#include "doubles/recording_launcher.h"
#include "fixture.h"

namespace qiv {
namespace {

constexpr std::string_view kNotFound = " \x8C\xA9\x82\xC2\x82\xA9\x82\xE7\x82\xC8\x82\xA2 !!";

// A log directory with one host whose index is readable, and a configuration that binds ESC to
// quit, Q to quit-stay and RET to open.
struct Session : testing::Fixture {
  // The run starts in A:\WORK, away from the log directories, so a test can tell a restored
  // directory from one left behind.
  Session() {
    dos.AddDir("A:\\WORK");
    dos.SetCurrent("A:\\WORK");
    dos.AddDir("A:\\LOG\\HOSTA");
    dos.AddFile("A:\\LOG\\HOSTA_", "\x94\xD4\x8D\x86\r\n 1 one\r\n");
    dos.AddFile("A:\\LOG\\HOSTA\\HOSTA_1", "x");
    dos.SetProgramPath("Z:\\QIV98.EXE");
    dos.AddDrive('Z');
    // The user's own function-key text, which the run must give back.
    mem.fn_keys[0] = {'d', 'i', 'r', '\r'};
  }
  void Config(std::string_view lines) {
    dos.AddFile("A:\\WORK\\QIV98.CFG", "!QIVF\r\nLOGDIR A:\\LOG\r\nDMASK HOST*\r\n" +
                                           std::string(lines) + "\r\n[F01] #P 'END'\r\n*!\r\n");
  }
  // The terminal has to be in the State before RunSystem is called. `taken` records whether the
  // run ever took the terminal, which a run that ends during start-up should not have done.
  int Go(std::vector<std::string> args = {}) {
    st.terminal = &terminal;
    const int status = RunSystem(st, args, RunHooks{});
    taken = terminal.takes > 0;
    return status;
  }
  RecordingTerminal terminal;
  bool taken = false;
};

// Config is not called, so the search finds no file. The output begins with the names that were
// looked for, the usage text follows, and the status is still 0.
TEST(RunSystem, NoConfigurationShowsTheUsageScreenAndPutsEverythingBack) {
  Session r;
  EXPECT_EQ(r.Go(), 0);
  EXPECT_EQ(r.dos.stdout_text.rfind("QIV98.CFG, QIV.CFG  ", 0), 0u) << r.dos.stdout_text;
  EXPECT_NE(r.dos.stdout_text.find("Usage : QIV98"), std::string::npos);
  EXPECT_EQ(r.mem.fn_keys[0][0], 'd');
  EXPECT_FALSE(r.taken);
}

// Standard output fails, so the error goes to standard error and its number, 29, becomes the exit
// status.
TEST(RunSystem, AUsageScreenThatCannotBeWrittenIsAWriteFault) {
  Session r;
  r.dos.stdout_fails = true;
  EXPECT_EQ(r.Go({"/?"}), 29);
  EXPECT_EQ(r.dos.stderr_text.rfind("qiv98: run-time error 29: ", 0), 0u) << r.dos.stderr_text;
  EXPECT_EQ(r.mem.fn_keys[0][0], 'd');  // the exit steps still ran
}

// The configuration still names A:\LOG, but the directory is removed before the run. The message
// on standard output starts with that path, and the status is 0 although the run could not go on.
TEST(RunSystem, MissingLogDirectoryIsFatalButRestoresKeysAndDirectory) {
  Session r;
  r.Config("");
  r.dos.Remove("A:\\LOG");
  EXPECT_EQ(r.Go(), 0);
  EXPECT_EQ(r.dos.stdout_text.rfind("A:\\LOG\\" + std::string(kNotFound) + "\n", 0), 0u)
      << r.dos.stdout_text;
  EXPECT_EQ(r.mem.fn_keys[0][0], 'd');  // labels were applied, then the user's texts came back
  EXPECT_EQ(r.dos.CurrentDir(1)->str(), "WORK");
}

// Both runs first make HOSTA current by opening its list. ESC then quits and restores WORK, while
// Q is bound to quit-stay and leaves LOG\HOSTA current. The function keys are given back either
// way.
TEST(RunSystem, QuitPutsTheDirectoriesBackAndQuitStayLeavesThem) {
  for (bool stay : {false, true}) {
    Session r;
    r.Config("[RET] #M\r\n[Q] #Q");
    r.keys.Push(0x1C);                // RET: the HOSTA list is built, HOSTA is current
    r.keys.Push(0x00);                // ESC: back to the directory pane
    r.keys.Push(stay ? 0x10 : 0x00);  // Q or ESC
    EXPECT_EQ(r.Go(), 0);
    EXPECT_TRUE(r.taken);
    EXPECT_EQ(r.dos.CurrentDir(1)->str(), stay ? "LOG\\HOSTA" : "WORK");
    EXPECT_EQ(r.mem.fn_keys[0][0], 'd');
  }
}

TEST(RunSystem, RunTimeErrorEndsWithTheDosErrorNumberAfterTheExitSteps) {
  Session r;
  r.Config("[RET] #M");
  // The index cannot be read from its first byte on. The error strikes when RET opens the host,
  // with the screen already in use, and its number 30 must survive the exit steps as the status.
  r.dos.FailReadAfter("A:\\LOG\\HOSTA_", 0);
  r.keys.Push(0x1C);
  EXPECT_EQ(r.Go(), 30);
  EXPECT_EQ(r.dos.stderr_text.rfind("qiv98: run-time error 30: ", 0), 0u) << r.dos.stderr_text;
  EXPECT_NE(r.dos.stderr_text.find("(A:\\LOG\\HOSTA_)"), std::string::npos);
  EXPECT_EQ(r.dos.CurrentDir(1)->str(), "WORK");
  EXPECT_EQ(r.mem.fn_keys[0][0], 'd');
}

// One case fails while reading the configuration, the other while taking the terminal. Standard
// error is compared as a whole, so a further line from an exit step would fail the test too.
TEST(RunSystem, AStartUpThatCannotGoOnEndsWithItsErrorAfterTheExitSteps) {
  struct Case {
    bool config_fails;
    bool terminal_fails;
    int status;
    std::string line;
  } cases[] = {
      {true, false, 30,
       "qiv98: run-time error 30: cannot read the configuration (A:\\WORK\\QIV98.CFG)\n"},
      {false, true, 31,
       "qiv98: run-time error 31: unknown terminal type vt52x (no terminfo entry)\n"},
  };
  for (const Case& c : cases) {
    Session r;
    r.Config("");
    if (c.config_fails) r.dos.FailReadAfter("A:\\WORK\\QIV98.CFG", 1);
    if (c.terminal_fails) {
      r.terminal.take_status =
          Status::Error(kErrGeneralFailure, "unknown terminal type vt52x (no terminfo entry)");
    }
    EXPECT_EQ(r.Go(), c.status) << c.line;
    EXPECT_EQ(r.dos.stderr_text, c.line);
    EXPECT_FALSE(r.taken);
    EXPECT_EQ(r.mem.fn_keys[0][0], 'd');  // the exit steps ran
    EXPECT_EQ(r.dos.CurrentDir(1)->str(), "WORK");
  }
}

TEST(RunSystem, AnEndingFromInsideAKeyRunsTheExitSteps) {
  Session r;
  r.Config("");
  // The scripted keyboard ends the run from inside the key wait when it runs out, as a signal
  // would.
  EXPECT_EQ(r.Go(), 0);
  // The script is empty, so the run got as far as waiting for a key and ended there with status 0.
  EXPECT_TRUE(r.keys.empty());
  EXPECT_TRUE(r.taken);
  EXPECT_EQ(r.dos.CurrentDir(1)->str(), "WORK");
}

// Naming a missing file with /c shows the usage text but gives no hint; the hint is for a run
// whose own search found nothing.
TEST(RunSystem, FirstRunHintOnlyWhenTheSearchFindsNothing) {
  for (const bool named : {false, true}) {
    Session r;
    int hints = 0;
    RunHooks hooks;
    // The hint comes after the usage text: together (2>&1) they begin with its message line.
    hooks.no_config = [&hints, &r] {
      ++hints;
      EXPECT_NE(r.dos.stdout_text.find("Usage : QIV98"), std::string::npos);
    };
    std::vector<std::string> args;
    if (named) args.push_back("/cnone.cfg");
    EXPECT_EQ(RunSystem(r.st, args, hooks), 0);
    EXPECT_EQ(hints, named ? 0 : 1);
    EXPECT_NE(r.dos.stdout_text.find("Usage : QIV98"), std::string::npos);  // as ever
  }
}

// Checking reads the configuration without taking the terminal. One bad line gives one finding and
// status 1; without findings the status is 0.
TEST(RunSystem, CheckConfigListsFindingsAndEndsWithStatusOne) {
  for (const bool bad : {false, true}) {
    Session r;
    r.Config(bad ? "OZ 5" : "OS 1");
    std::vector<ConfigFinding> seen;
    RunHooks hooks;
    hooks.check_config = true;
    r.st.terminal = &r.terminal;
    // The findings are copied because they are checked after RunSystem has returned.
    hooks.findings = [&seen](const std::vector<ConfigFinding>& f, std::string_view) { seen = f; };
    EXPECT_EQ(RunSystem(r.st, {}, hooks), bad ? 1 : 0);
    EXPECT_EQ(r.terminal.takes, 0);
    ASSERT_EQ(seen.size(), bad ? 1u : 0u);
    if (bad) {
      EXPECT_EQ(seen[0].line, 4);  // "!QIVF", LOGDIR, DMASK, then the line
    }
  }
}

// Host options may stand among the DOS arguments, which keep their order. The drive letter is
// turned to upper case, "-x" is passed on because it is not a host option, and after "--" even
// "--y" goes to the DOS side.
TEST(HostOptions, TakenOffBeforeTheDosArguments) {
  StatusOr<HostOptions> parsed = ParseHostOptions(
      {"--drive=a:/srv/log", "/r1000:0000", "--demo", "--print-config", "-x", "LOG", "--keys",
       "--host-path=A:\\X", "--check-config", "--colors=pc98", "--", "--y"});
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  const HostOptions& o = *parsed;
  ASSERT_EQ(o.drives.size(), 1u);
  EXPECT_EQ(o.drives[0], (std::pair<char, std::string>{'A', "/srv/log"}));
  EXPECT_TRUE(o.demo && o.print_config && o.keys && o.check_config);
  EXPECT_EQ(o.colours, Palette::kPc98);
  EXPECT_EQ(o.host_path, "A:\\X");
  EXPECT_EQ(o.dos_args, (std::vector<std::string>{"/r1000:0000", "-x", "LOG", "--y"}));
  // The argument after --init is not its value: it stays in dos_args.
  StatusOr<HostOptions> init = ParseHostOptions({"--init", "A:\\LOG"});
  ASSERT_TRUE(init.ok());
  EXPECT_TRUE(init->init);
  EXPECT_EQ(init->dos_args, std::vector<std::string>{"A:\\LOG"});
}

// After --cat, only the first "--" is dropped; a second one is a file name. "-e" counts as a file
// name even without "--" before it.
TEST(HostOptions, CatTakesDashDashAsTheEndOfItsOptionsAndHostPathANullEnd) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> files;
  } cases[] = {
      {{"--cat", "--", "-e"}, {"-e"}},
      {{"--cat", "a", "--", "--", "-"}, {"a", "--", "-"}},
      {{"--cat", "-e"}, {"-e"}},
  };
  for (const Case& c : cases) {
    const StatusOr<HostOptions> o = ParseHostOptions(c.args);
    ASSERT_TRUE(o.ok());
    EXPECT_TRUE(o->cat);
    EXPECT_EQ(o->cat_files, c.files);
  }
  // Both spellings set the same flag, which must come with --host-path and is refused alone.
  for (const char* null : {"-0", "--null"}) {
    const StatusOr<HostOptions> o = ParseHostOptions({"--host-path=A:\\X", null});
    ASSERT_TRUE(o.ok());
    EXPECT_TRUE(o->null) << null;
    EXPECT_TRUE(o->dos_args.empty()) << null;
    EXPECT_FALSE(ParseHostOptions({null}).ok()) << null;  // nothing to end
  }
}

// The message must contain the argument as typed. Values belong after "=", so in "--drive LOG" the
// LOG does not serve as the drive. --demo takes no value, and option names are case-sensitive, so
// --Demo is unknown.
TEST(HostOptions, UnknownAndMalformedOptionsAreNamed) {
  const struct {
    const char* arg;
    const char* named;
  } cases[] = {
      {"--nope", "--nope"},           {"--drive", "--drive"},
      {"--drive=", "--drive="},       {"--drive=1:/x", "--drive=1:/x"},
      {"--drive=A/x", "--drive=A/x"}, {"--drive=A:", "--drive=A:"},
      {"--demo=yes", "--demo=yes"},   {"--colors=bright", "--colors=bright"},
      {"--host-path", "--host-path"}, {"--Demo", "--Demo"},
  };
  for (const auto& c : cases) {
    const StatusOr<HostOptions> o = ParseHostOptions({c.arg, "LOG"});
    ASSERT_FALSE(o.ok()) << c.arg;
    EXPECT_EQ(o.status().code(), 2);
    EXPECT_NE(o.status().message().find(c.named), std::string::npos)
        << c.arg << ": " << o.status().message();
  }
}

}  // namespace
}  // namespace qiv
