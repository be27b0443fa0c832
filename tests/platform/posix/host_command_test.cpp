#include "platform/posix/host_command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/host_dir.h"

namespace qiv {
namespace {

// Runs the host command with `shell -c` in dir, its values in the environment, and returns its
// standard output.
std::string RunShell(const std::string& shell, const std::string& dir, const HostCommand& cmd) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);  // the shells' complaints about forms they do not know
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    for (std::size_t i = 0; i < cmd.values.size(); ++i) {
      ::setenv(InsertedValueName(i + 1).c_str(), cmd.values[i].c_str(), 1);
    }
    ::execl(shell.c_str(), shell.c_str(), "-c", cmd.script.c_str(), static_cast<char*>(nullptr));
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

std::vector<std::string> Shells() {
  std::vector<std::string> shells;
  for (const char* s : {"/bin/dash", "/bin/bash"}) {
    if (::access(s, X_OK) == 0) shells.emplace_back(s);
  }
  return shells;
}

// A DOS line made of pieces, each the user's own or inserted by a macro.
struct Line {
  std::string text;
  std::vector<TextSpan> inserted;
  Line& User(std::string_view s) {
    text += s;
    return *this;
  }
  Line& Macro(std::string_view s, char macro = 'C') {
    inserted.push_back({text.size(), text.size() + s.size(), macro});
    text += s;
    return *this;
  }
};

// Replaces every "@" of a template by `text`.
std::string Fill(std::string_view tmpl, std::string_view text) {
  std::string out;
  for (char c : tmpl) {
    if (c == '@') {
      out += text;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The template as a DOS line, each "@" an inserted text.
Line Template(std::string_view tmpl, std::string_view text) {
  Line l;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= tmpl.size(); ++i) {
    if (i == tmpl.size() || tmpl[i] == '@') {
      l.User(tmpl.substr(start, i - start));
      if (i < tmpl.size()) l.Macro(text);
      start = i + 1;
    }
  }
  return l;
}

// Texts that would run a command, split a word or expand, if they were taken as shell text.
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
    "a[$(touch MARK)]",
    "~root",
};

enum class Expect {
  kExact,    // the output is `want` with each "@" the text, in dash and in bash
  kSafe,     // the shells read it as they do (word splitting, forms one of them lacks): no more
  kRefused,  // no reference is sure: the line is not run
};

struct Form {
  const char* tmpl;  // "@" is an inserted text
  Expect expect;
  const char* want = "";
};

// Every quoting and expansion form of sh and bash that an inserted text can stand in.
const Form kForms[] = {
    {"printf '[%s]' @", Expect::kExact, "[@]"},
    {"printf '[%s]' x@y", Expect::kExact, "[x@y]"},
    {"printf '[%s]' 'a@b'", Expect::kExact, "[a@b]"},
    {"printf '[%s]' \"a@b\"", Expect::kExact, "[a@b]"},
    {"printf '[%s]' \"a\"@'b'", Expect::kExact, "[a@b]"},
    {"printf '[%s]' \"@\"'@'@", Expect::kExact, "[@@@]"},
    {"printf '[%s]' @; printf '[%s]' @", Expect::kExact, "[@][@]"},
    {"printf '[%s]' @ | cat", Expect::kExact, "[@]"},
    {"printf '[%s]' @ && printf '[%s]' \"@\"", Expect::kExact, "[@][@]"},
    {"(printf '[%s]' @)", Expect::kExact, "[@]"},
    {"{ printf '[%s]' @; }", Expect::kExact, "[@]"},
    {"f() { printf '[%s]' \"@\"; }; f x y", Expect::kExact, "[@]"},
    {"printf '[%s]' \\@", Expect::kExact, "[\\@]"},
    {"printf '[%s]' \\\\@", Expect::kExact, "[\\@]"},
    {"printf '[%s]' \"\\@\"", Expect::kExact, "[\\@]"},
    {"printf '[%s]' '\\'@", Expect::kExact, "[\\@]"},
    {"printf '[%s]' $@", Expect::kExact, "[$@]"},
    {"printf '[%s]' \"$@\"", Expect::kExact, "[$@]"},
    {"printf '[%s]' @ # @ '", Expect::kExact, "[@]"},
    {"x=@; printf '[%s]' \"$x\"", Expect::kExact, "[@]"},
    {"x=\"@\"; printf '[%s]' \"$x\"", Expect::kExact, "[@]"},
    {"x='@'; printf '[%s]' \"$x\"", Expect::kExact, "[@]"},
    {"case @ in *) printf '[%s]' @;; esac", Expect::kExact, "[@]"},
    {"sh -c 'printf \"[%s]\" \"$1\"' sh @", Expect::kExact, "[@]"},
    // Command substitutions.
    {"printf '[%s]' \"$(printf %s @)\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"$(printf %s \"@\")\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"$(printf %s '@')\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"$(printf %s \\\"@\\\")\"", Expect::kExact, "[\"@\"]"},
    {"printf '[%s]' \"$(printf %s \"$(printf %s @)\")\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"$(printf %s ${x#)} \"@\")\"", Expect::kExact, "[@]"},
    {"x=$(printf %s @); printf '[%s]' \"$x\"", Expect::kExact, "[@]"},
    {"printf '[%s]' $(printf %s @)", Expect::kSafe},
    // Backquotes, plain and nested, in double quotes and outside.
    {"printf '[%s]' \"`printf %s @`\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"`printf %s \\\"@\\\"`\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"`printf %s '@'`\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"`printf %s \\\"\\`printf %s @\\`\\\"`\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"`printf %s \\`printf %s @\\``\"", Expect::kSafe},
    {"x=`printf %s \"@\"`; printf '[%s]' \"$x\"", Expect::kExact, "[@]"},
    {"printf '[%s]' `printf %s \"\\`printf %s @\\`\"`", Expect::kSafe},
    {"printf '[%s]' `printf %s @`", Expect::kSafe},
    {"printf '[%s]' \"`printf %s \\@`\"", Expect::kRefused},
    // Parameter expansions.
    {"printf '[%s]' \"${x-@}\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"${x:-@}\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"${x-\"@\"}\"", Expect::kExact, "[@]"},
    {"x=1; printf '[%s]' \"${x:+@}\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"${x=@}\" \"$x\"", Expect::kExact, "[@][@]"},
    {"printf '[%s]' \"${x:-$(printf %s @)}\"", Expect::kExact, "[@]"},
    {"printf '[%s]' \"${#x}\"@", Expect::kExact, "[0@]"},
    {"printf '[%s]' ${x:-@}", Expect::kSafe},
    {"printf '[%s]' ${x:-\"a b\"} @", Expect::kExact, "[a b][@]"},
    {"printf '[%s]' ${x:-'@'}", Expect::kExact, "[@]"},
    {"printf '[%s]' ${x:-\"@\"}", Expect::kExact, "[@]"},
    {"x=abc; printf '[%s]' \"${x%@}\"", Expect::kSafe},
    {"printf '[%s]' \"${x:-'@'}\"", Expect::kRefused},
    {"printf '[%s]' \"${x:-\"'\"}\" @", Expect::kRefused},
    {"printf '[%s]' \"${x:@}\"", Expect::kRefused},
    {"printf '[%s]' \"${@}\"", Expect::kRefused},
    // Arithmetic, which reads a value as an expression again.
    {"printf '[%s]' $((1))@", Expect::kExact, "[1@]"},
    {"printf '[%s]' $((@))", Expect::kRefused},
    {"printf '[%s]' $(( $(printf %s @) ))", Expect::kRefused},
    {"printf '[%s]' $[@]", Expect::kRefused},
    {"a[@]=1", Expect::kRefused},
    {"((@))", Expect::kRefused},
    {"[[ @ -eq 1 ]]", Expect::kRefused},
    {"[[ -n @ ]] && printf '[%s]' @", Expect::kSafe},
    // Forms the two shells read differently.
    {"printf '[%s]' $'x\\'' @", Expect::kRefused},
    {"printf '[%s]' $\"@\"", Expect::kSafe},
    {"printf '[%s]' \"$(case a in a) printf %s @;; esac)\"", Expect::kRefused},
    {"printf '[%s]' <(printf %s @)", Expect::kSafe},
};

TEST(HostCommandLine, NoInsertedTextChangesWhatRunsInAnyFormOfTheShell) {
  testing::HostDir dir;
  const std::vector<std::string> shells = Shells();
  ASSERT_FALSE(shells.empty());
  for (const Form& form : kForms) {
    for (const char* text : kHostile) {
      const Line line = Template(form.tmpl, text);
      const HostCommand cmd = HostCommandLine(line.text, line.inserted, nullptr);
      const std::string label = std::string(form.tmpl) + " with " + text + ": " + cmd.script;
      if (form.expect == Expect::kRefused) {
        EXPECT_NE(cmd.refusal, "") << label;
        EXPECT_EQ(cmd.script, "") << label;
        EXPECT_NE(cmd.refusal.find("$C"), std::string::npos) << cmd.refusal;
        continue;
      }
      ASSERT_EQ(cmd.refusal, "") << label;
      for (const std::string& shell : shells) {
        const std::string got = RunShell(shell, dir.path(), cmd);
        if (form.expect == Expect::kExact) {
          EXPECT_EQ(got, Fill(form.want, text)) << shell << label;
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "MARK")) << shell << " " << label;
        std::filesystem::remove(dir / "MARK");
      }
    }
  }
}

TEST(HostCommandLine, ANameThatBeginsWithADashIsNoOption) {
  testing::HostDir dir;
  struct Case {
    Line line;
    std::string want;
  } cases[] = {
      {Line().User("printf '[%s]' ").Macro("-E", 'N'), "[./-E]"},
      {Line().User("printf '[%s]' \"").Macro("-E", 'N').User("\""), "[./-E]"},
      {Line().User("printf '[%s]' x").Macro("-E", 'N'), "[x-E]"},  // inside a word: as it is
      {Line().User("printf '[%s]' ").Macro("A-E", 'N'), "[A-E]"},
  };
  for (Case& c : cases) {
    const HostCommand cmd = HostCommandLine(c.line.text, c.line.inserted, nullptr);
    EXPECT_EQ(RunShell("/bin/sh", dir.path(), cmd), c.want) << cmd.script;
  }
}

TEST(HostCommandLine, DosPathsOnMountedDrivesBecomeHostPaths) {
  testing::HostDir dir;
  const std::string host = dir / "l o g/$(touch MARK)'\xff";  // a name that is not UTF-8
  auto host_path = [&](std::string_view dos) -> StatusOr<std::string> {
    if (dos == "A:\\LOG\\$(TOUC~1") return host;
    if (dos == "A:\\") return dir.path() + "/";
    if (dos.substr(0, 3) == "A:\\") return dir / std::string(dos.substr(3));
    return std::string();  // B: is not mounted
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
      // ... and where no DOS path can go on: ")", "}", ";", "&", a backquote.
      {Line().User("printf '[%s]' \"$(printf %s ").Macro("A:\\X").User(")\""),
       "[" + dir / "X" + "]"},
      {Line().User("printf '[%s]' \"${x:-").Macro("A:\\X").User("}\""), "[" + dir / "X" + "]"},
      {Line().User("printf '[%s]' ").Macro("A:\\X").User(";printf '[%s]' y"),
       "[" + dir / "X" + "][y]"},
      {Line().User("printf '[%s]' ").Macro("A:\\X").User("&& printf '[%s]' y"),
       "[" + dir / "X" + "][y]"},
      {Line().User("printf '[%s]' \"`printf %s ").Macro("A:\\X").User("`\""),
       "[" + dir / "X" + "]"},
      // A quote inside the inserted text belongs to the name.
      {Line().User("printf '[%s]' ").Macro("A:\\IT'S.TXT"), "[" + dir / "IT'S.TXT" + "]"},
      // The user's own text after the macro continues the path.
      {Line().User("printf '[%s]' ").Macro("A:\\LOG").User("\\INDEX"),
       "[" + dir / "LOG\\INDEX" + "]"},
      // The directory of a file in a drive's root ("A:") is the drive's root.
      {Line().User("printf '[%s]' ").Macro("A:", 'P'), "[" + dir.path() + "/]"},
      {Line().User("printf '[%s]' ").Macro("A:", 'P').User("\\X"), "[" + dir / "X" + "]"},
      // A drive that is not mounted leaves the path as DOS wrote it; inserted text stays literal.
      {Line().User("printf '[%s]' ").Macro("B:\\$(TOUC~1"), "[B:\\$(TOUC~1]"},
      {Line().User("printf '[%s]' ").Macro("B:", 'P'), "[B:]"},
      // A lead byte before a blank is a byte of its own: the blank ends the path.
      {Line().User("printf '[%s]' A:\\X\x95 A:\\Y"), "[" + dir / "X\x95" + "][" + dir / "Y" + "]"},
      // Shift-JIS text of the user's goes out as UTF-8.
      {Line().User("printf '[%s]' \x83\x8D\x83O"), "[\xE3\x83\xAD\xE3\x82\xB0]"},
  };
  for (Case& c : cases) {
    const HostCommand cmd = HostCommandLine(c.line.text, c.line.inserted, host_path);
    for (const std::string& shell : Shells()) {
      EXPECT_EQ(RunShell(shell, dir.path(), cmd), c.want) << shell << " " << cmd.script;
      EXPECT_FALSE(std::filesystem::exists(dir / "MARK")) << cmd.script;
    }
  }
}

TEST(HostCommandLine, APathWhoseCopyFailsIsNoCommand) {
  auto host_path = [](std::string_view) -> StatusOr<std::string> {
    return Status::Error(kErrWriteFault, "no copy of A:\\X: No space left on device");
  };
  const Line l = Line().User("cat ").Macro("A:\\X");
  const HostCommand cmd = HostCommandLine(l.text, l.inserted, host_path);
  EXPECT_EQ(cmd.refusal, "no copy of A:\\X: No space left on device");
  EXPECT_EQ(cmd.script, "");
}

}  // namespace
}  // namespace qiv
