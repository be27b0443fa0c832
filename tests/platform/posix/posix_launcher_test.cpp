/*
 * Starts real shells through PosixLauncher and checks what they leave behind in a temporary
 * directory. The Host fixture joins that directory, a PosixDos on it and a launcher with a fixed
 * environment, so a command run by a test works in A:\LOG\HOST. Other tests use the probe to look
 * at the planned arguments and environment without starting anything. The last part plays the
 * other end of a Unix socket in a thread and checks that a call to it comes to an end, whatever
 * that end does.
 */
#include "platform/posix/posix_launcher.h"
#include "doubles/host_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "doubles/posix_launcher_probe.h"
#include "platform/host_dir.h"

namespace qiv {
namespace {

using testing::HostDir;
using testing::Slurp;

// The order of the fields matters: dos is built from Config(), which reads t, and the launcher
// refers to dos. They are built in this order and destroyed in reverse.
struct Host {
  explicit Host(std::vector<std::string> extra_env = {}) : dos(Config()) {
    t.Dir("LOG/HOST");
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "FOO=bar"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    launcher = std::make_unique<PosixLauncher>(dos, env, nullptr);
    // The directory must exist by now, and it is where the children will run.
    dos.ChangeDir("A:\\LOG\\HOST");
  }
  PosixDosConfig Config() {
    PosixDosConfig c;
    c.mounts['A'] = t.path();
    c.host_cwd = t.path();
    c.program_name_upper = "QIV98";
    return c;
  }
  HostDir t;
  PosixDos dos;
  std::unique_ptr<PosixLauncher> launcher;
};

TEST(PosixLauncher, TheChildRunsInTheCurrentDirectoryWithTheRunsEnvironment) {
  Host h;
  // The output is read right after the call, so RunInterpreter must not return before the child
  // has ended. FOO comes from the launcher's environment, not from that of the test process.
  h.launcher->RunInterpreter("/C pwd >out; echo $FOO >>out", {});
  EXPECT_EQ(Slurp(h.t / "LOG/HOST/out"), h.t / "LOG/HOST" + "\nbar\n");
}

TEST(PosixLauncher, ChildrenGetDefaultSignalsWhileTheRunIgnoresThem) {
  Host h;
  struct sigaction ign {
  }, old{};
  ign.sa_handler = SIG_IGN;
  // The old action is kept and put back below, so that later tests in this process do not run with
  // SIGINT ignored.
  sigaction(SIGINT, &ign, &old);
  // A child that inherited the ignored SIGINT would live on and leave its marker.
  h.launcher->RunInterpreter("/C kill -INT $$; touch ALIVE", {});
  sigaction(SIGINT, &old, nullptr);
  EXPECT_FALSE(std::filesystem::exists(h.t / "LOG/HOST/ALIVE"));
}

TEST(PosixLauncher, ChildrenThatFailEndOrDieAllComeBack) {
  for (const char* tail : {"/C kill -KILL $$", "/C exit 3", "/C true </dev/null"}) {
    Host h;
    h.launcher->RunInterpreter(tail, {});  // returns; nothing is reported
  }
  // COMSPEC names a program that cannot be started. The call still returns, and no other shell
  // steps in to run the command, so RAN is never made.
  Host missing({"COMSPEC=/nonexistent/interpreter"});
  missing.launcher->RunInterpreter("/C touch RAN", {});
  EXPECT_FALSE(std::filesystem::exists(missing.t / "LOG/HOST/RAN"));
}

TEST(PosixLauncher, WhichProgramRuns) {
  struct Case {
    std::vector<std::string> env;
    const char* tail;
    std::vector<std::string> want;
  } cases[] = {
      {{}, "/C ls", {"/bin/sh", "-c", "ls"}},
      {{"COMSPEC=/bin/bash"}, "/C ls", {"/bin/bash", "-c", "ls"}},
      {{"SHELL=/bin/zsh"}, "/C ls", {"/bin/sh", "-c", "ls"}},
      {{}, "", {"/bin/sh"}},
      {{"SHELL=/bin/zsh"}, "", {"/bin/zsh"}},
      {{"SHELL=/bin/zsh", "COMSPEC=/bin/bash"}, "", {"/bin/bash"}},
  };
  for (const Case& c : cases) {
    Host h(c.env);
    EXPECT_EQ(PosixLauncherProbe(*h.launcher).ArgumentsFor(c.tail, {}), c.want) << c.tail;
  }
  // An inserted path becomes its host path, handed as a value of the environment.
  Host h({"QIV98_ARG1=stale", "QIV98_ARG7=stale"});
  h.t.File("LOG/HOST/it's");
  const std::string tail = "/C less A:\\LOG\\HOST\\IT'S";
  // The insert is given by its start and the position after its end: "/C less " has 8 characters,
  // and the path runs to the end of the tail.
  const PosixLauncher::Plan plan =
      PosixLauncherProbe(*h.launcher).PlanFor(tail, {{8, tail.size(), 'C'}});
  // The quote in "it's" would upset the shell if it stood in the command. The command names a
  // variable in double quotes instead, whose value the shell does not parse again.
  EXPECT_EQ(plan.argv[2], "less \"${QIV98_ARG1}\"");
  std::vector<std::string> values;
  for (const std::string& e : plan.env) {
    if (e.starts_with("QIV98_ARG")) values.push_back(e);
  }
  // Just one such variable is left: the stale ARG1 is replaced, and the stale ARG7, which has no
  // insert, is dropped.
  EXPECT_EQ(values, std::vector<std::string>{"QIV98_ARG1=" + h.t / "LOG/HOST/it's"});
}

TEST(PosixLauncher, TheProgramGetsTheInsertedTextsFromItsEnvironment) {
  Host h;
  h.t.File("LOG/HOST/$(touch MARK)");
  const std::string tail = "/C printf %s A:\\LOG\\HOST\\$(TOUC~1 >out";
  // "/C printf %s " takes 13 characters and the path 20, hence 13 to 33; " >out" stays outside and
  // still works as a redirection.
  h.launcher->RunInterpreter(tail, {{13, 33, 'C'}});
  EXPECT_EQ(Slurp(h.t / "LOG/HOST/out"), h.t / "LOG/HOST/$(touch MARK)");
  // If the name had been put into the command as text, the shell would have run the touch inside
  // it and made MARK.
  EXPECT_FALSE(std::filesystem::exists(h.t / "LOG/HOST/MARK"));
}

TEST(PosixLauncher, ProcessFactsFromTheEnvironment) {
  Host plain;
  const ProcessFacts f = plain.launcher->Facts();
  EXPECT_EQ(f.own_psp, 0x0800);
  EXPECT_EQ(f.block_size, 0x9800);
  EXPECT_EQ(f.parent_psp, 0);
  EXPECT_FALSE(f.host_call);
  Host host({"QIV98_PSP=1a00", "QIV98_PARENT_PSP=2000", "QIV98_HOST_SOCKET=/nonexistent"});
  const ProcessFacts g = host.launcher->Facts();
  // The values are read as hexadecimal without a prefix.
  EXPECT_EQ(g.own_psp, 0x1A00);
  EXPECT_EQ(g.parent_psp, 0x2000);
  EXPECT_FALSE(g.host_call);  // no socket there
}

}  // namespace
}  // namespace qiv

namespace qiv {
namespace {

// A host on a Unix socket that does one thing with each call.
enum class HostDoes { kAnswersInPieces, kCloses, kNeverAnswers, kFloods, kIsNotListening };

// Plays one host behaviour against a fresh launcher and gives back what CallHost made of it. The
// socket is bound and listening before the call is made, so the caller can connect even if the
// thread has not reached accept yet.
HostCall CallA(HostDoes does) {
  testing::HostDir t;
  const std::string sock = t / "sock";
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The structure was cleared, so the copied path is followed by a zero byte as long as it is
  // shorter than sun_path.
  std::memcpy(addr.sun_path, sock.data(), sock.size());
  EXPECT_EQ(::bind(server, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::listen(server, 4);
  std::thread host;
  if (does == HostDoes::kIsNotListening) {
    ::close(server);  // the socket file stays, nobody behind it
  } else {
    host = std::thread([server, does] {
      const int conn = ::accept(server, nullptr, nullptr);
      char line[64];
      (void)::read(conn, line, sizeof line);
      if (does == HostDoes::kAnswersInPieces) {
        // The answer "RET\n" comes in three parts with pauses, so the caller has to gather it over
        // several reads.
        for (const char* piece : {"R", "E", "T\n"}) {
          (void)::send(conn, piece, std::strlen(piece), MSG_NOSIGNAL);
          ::usleep(20 * 1000);
        }
      } else if (does == HostDoes::kFloods) {
        const std::string junk(4096, 'x');
        // This goes on until the caller hangs up. MSG_NOSIGNAL makes send fail then; without it
        // SIGPIPE would end the test program.
        while (::send(conn, junk.data(), junk.size(), MSG_NOSIGNAL) > 0) {
        }
      } else if (does == HostDoes::kNeverAnswers) {
        char c;
        (void)::read(conn, &c, 1);  // until the caller goes
      }
      ::close(conn);
      ::close(server);
    });
  }
  Host h({"QIV98_HOST_SOCKET=" + sock, "QIV98_HOST_TIMEOUT=1"});
  const HostCall r = h.launcher->CallHost(0x2000, 0x0100);
  // The silent and the flooding host end only when the caller closes its side, so the join also
  // depends on CallHost letting go of the connection. Without a listener no thread was started and
  // there is nothing to join.
  if (host.joinable()) host.join();
  return r;
}

TEST(PosixLauncher, TheWaitForAHostIsBounded) {
  // A host that closes without a word counts as returned, the same as one that answers; only
  // silence, too much text or nobody listening are told apart.
  const struct {
    HostDoes does;
    HostCall want;
  } cases[] = {
      {HostDoes::kAnswersInPieces, HostCall::kReturned}, {HostDoes::kCloses, HostCall::kReturned},
      {HostDoes::kNeverAnswers, HostCall::kTimedOut},  // after QIV98_HOST_TIMEOUT
      {HostDoes::kFloods, HostCall::kTooLong},         // read as it comes, never kept
      {HostDoes::kIsNotListening, HostCall::kNoHost},  // the interpreter runs the command
  };
  for (const auto& c : cases) EXPECT_EQ(CallA(c.does), c.want) << static_cast<int>(c.does);
}

}  // namespace
}  // namespace qiv
