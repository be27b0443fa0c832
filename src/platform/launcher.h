// Starting another program: the command interpreter run by EXEC, or a host parent's run entry
// reached by a far call, and the process facts that decide between them.
//
// `RunCommandLine` (commands/) reaches every program through `Launcher`. `PosixLauncher`
// (posix_launcher.h) runs the host's shell; `RecordingLauncher`
// (tests/doubles/recording_launcher.h) records what was asked, for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qiv {

// Bytes [begin, end) of a command tail that a macro inserted (a path, a name): text that came
// from outside the user's own command line.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  char macro = 0;  // the macro letter that inserted it ("C", "N", ...), 0 when not known
};

// What MS-DOS tells a program about itself and its parent.
struct ProcessFacts {
  std::uint16_t own_psp = 0;     // the own PSP segment (function 62h)
  std::uint16_t parent_psp = 0;  // word 16h of the own PSP; 0 when no parent can be looked at
  std::uint16_t block_size = 0;  // paragraphs of the own memory block (its memory control block)
  bool host_call = false;        // a far call into the parent can be made
};

// How a far call to a host parent ended.
enum class HostCall {
  kReturned,  // the host's run returned (it answered, or closed the connection)
  kNoHost,    // nobody took the call (a socket without a listener): the host is not there
  kGivenUp,   // the user ended the wait (ESC, Ctrl+C)
  kTimedOut,  // no answer within the time allowed
  kTooLong,   // the host sent more than an answer holds, without one
};

class Launcher {
 public:
  virtual ~Launcher() = default;

  virtual ProcessFacts Facts() = 0;
  // EXEC of the command interpreter with `tail` as its command tail ("/C command", or empty for
  // an interactive shell) in the current directory, with the system's environment; returns when
  // it has ended. A program that cannot be started returns as after a run; the exit code is not
  // looked at. `inserted` marks the bytes of the tail that no user wrote.
  virtual void RunInterpreter(std::string_view tail, const std::vector<TextSpan>& inserted) = 0;
  // Why RunInterpreter would not run `tail` (an inserted text it cannot hand over safely, a
  // copy of a file that cannot be made), for the bottom row; empty when it can run.
  virtual std::string Refusal(std::string_view tail, const std::vector<TextSpan>& inserted) {
    (void)tail;
    (void)inserted;
    return {};
  }
  // The far call to a host parent's run entry at seg:ofs; returns when the host's run returns,
  // or when the wait for it ends otherwise (see HostCall).
  virtual HostCall CallHost(std::uint16_t seg, std::uint16_t ofs) = 0;
};

}  // namespace qiv
