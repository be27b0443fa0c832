#include "platform/posix/host_command.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/host_dir.h"

namespace qiv {
namespace {

// Runs the command with `shell -c` in dir and returns its standard output.
std::string RunShell(const std::string& shell, const std::string& dir, const std::string& cmd) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execl(shell.c_str(), shell.c_str(), "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// A DOS line made of pieces, each the user's own or inserted by a macro.
struct Line {
  std::string text;
  std::vector<TextSpan> inserted;
  Line& User(std::string_view s) {
    text += s;
    return *this;
  }
  Line& Macro(std::string_view s) {
    inserted.push_back({text.size(), text.size() + s.size()});
    text += s;
    return *this;
  }
};

// Names that would run a command, split a word or expand, if they were taken as shell text.
const char* const kHostile[] = {
    "it's",
    "say \"hi\"",
    "$(touch MARK)",
    "`touch MARK`",
    "a;touch MARK",
    "a&touch MARK",
    "a|touch MARK",
    "a\ntouch MARK",
    "*",
    "a\\",
    "\\'$(touch MARK)",
    "'\"'\"`touch MARK`",
    "${x:-$(touch MARK)}",
    "$HOME",
    "-n",
};

TEST(HostCommandLine, InsertedTextsStayOneLiteralWordWhereverTheyStand) {
  testing::HostDir dir;
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    if (::access(shell, X_OK) != 0) continue;
    for (const char* name : kHostile) {
      // The shell's reading of the words is the check: printf shows each word in brackets.
      struct Context {
        const char* label;
        Line line;
        std::string want;
      } contexts[] = {
          {"outside", Line().User("printf '[%s]' ").Macro(name), std::string("[") + name + "]"},
          {"glued", Line().User("printf '[%s]' x").Macro(name).User("y"),
           std::string("[x") + name + "y]"},
          {"single", Line().User("printf '[%s]' 'a").Macro(name).User("b'"),
           std::string("[a") + name + "b]"},
          {"double", Line().User("printf '[%s]' \"a").Macro(name).User("b\""),
           std::string("[a") + name + "b]"},
          {"substitution", Line().User("printf '[%s]' \"$(printf %s ").Macro(name).User(")\""),
           std::string("[") + name + "]"},
          {"backquotes", Line().User("printf '[%s]' \"`printf %s ").Macro(name).User("`\""),
           std::string("[") + name + "]"},
          {"backslash before", Line().User("printf '[%s]' \\").Macro(name),
           std::string("[\\") + name + "]"},
      };
      for (Context& c : contexts) {
        const std::string cmd = HostCommandLine(c.line.text, c.line.inserted, nullptr);
        std::string got = RunShell(shell, dir.path(), cmd);
        // A command substitution drops trailing line ends; so does the check.
        std::string want = c.want;
        if (std::string(c.label) == "substitution" || std::string(c.label) == "backquotes") {
          while (want.size() > 2 && want[want.size() - 2] == '\n') want.erase(want.size() - 2, 1);
        }
        EXPECT_EQ(got, want) << shell << " " << c.label << ": " << cmd;
        EXPECT_FALSE(std::filesystem::exists(dir / "MARK"))
            << shell << " " << c.label << ": " << cmd;
        std::filesystem::remove(dir / "MARK");
      }
      // A "$" of the user's right before the inserted text expands nothing of it, bare or in
      // double quotes.
      for (const char* open : {"", "\""}) {
        Line l = Line().User(std::string("printf '[%s]' ") + open + "$").Macro(name).User(open);
        const std::string cmd = HostCommandLine(l.text, l.inserted, nullptr);
        const std::string got = RunShell(shell, dir.path(), cmd);
        EXPECT_NE(got.find(name), std::string::npos) << shell << ": " << cmd;
        EXPECT_FALSE(std::filesystem::exists(dir / "MARK")) << shell << ": " << cmd;
      }
    }
  }
}

TEST(HostCommandLine, DosPathsOnMountedDrivesBecomeQuotedHostPaths) {
  testing::HostDir dir;
  const std::string host = dir / "l o g/$(touch MARK)'\xff";  // a name that is not UTF-8
  auto host_path = [&](std::string_view dos) -> std::string {
    if (dos == "A:\\LOG\\$(TOUC~1") return host;
    if (dos.substr(0, 3) == "A:\\") return dir / std::string(dos.substr(3));
    return {};  // B: is not mounted
  };
  struct Case {
    Line line;
    std::string want;
  } cases[] = {
      // Inserted by a macro, and typed by the user: both become host paths.
      {Line().User("printf '[%s]' ").Macro("A:\\LOG\\$(TOUC~1"), "[" + host + "]"},
      {Line().User("printf '[%s]' A:\\LOG\\$(TOUC~1"), "[" + host + "]"},
      {Line().User("printf '[%s]' \"").Macro("A:\\LOG\\$(TOUC~1").User("\""), "[" + host + "]"},
      {Line().User("printf '[%s]' '").Macro("A:\\LOG\\$(TOUC~1").User("'"), "[" + host + "]"},
      // The user's text after an inserted path ends the path at a blank or a redirection.
      {Line().User("printf '[%s]' ").Macro("A:\\X").User(" A:\\Y|cat"),
       "[" + dir / "X" + "][" + dir / "Y" + "]"},
      // A quote inside the inserted text belongs to the name.
      {Line().User("printf '[%s]' ").Macro("A:\\IT'S.TXT"), "[" + dir / "IT'S.TXT" + "]"},
      // The user's own text after the macro continues the path.
      {Line().User("printf '[%s]' ").Macro("A:\\LOG").User("\\INDEX"),
       "[" + dir / "LOG\\INDEX" + "]"},
      // A drive that is not mounted leaves the path as DOS wrote it; inserted text stays literal.
      {Line().User("printf '[%s]' ").Macro("B:\\$(TOUC~1"), "[B:\\$(TOUC~1]"},
      // A lead byte before a blank is a byte of its own: the blank ends the path.
      {Line().User("printf '[%s]' A:\\X\x95 A:\\Y"), "[" + dir / "X\x95" + "][" + dir / "Y" + "]"},
      // Shift-JIS text of the user's goes out as UTF-8.
      {Line().User("printf '[%s]' \x83\x8D\x83O"), "[\xE3\x83\xAD\xE3\x82\xB0]"},
  };
  for (Case& c : cases) {
    const std::string cmd = HostCommandLine(c.line.text, c.line.inserted, host_path);
    EXPECT_EQ(RunShell("/bin/sh", dir.path(), cmd), c.want) << cmd;
    EXPECT_FALSE(std::filesystem::exists(dir / "MARK")) << cmd;
  }
}

}  // namespace
}  // namespace qiv
