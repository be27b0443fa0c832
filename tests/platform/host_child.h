// Runs a piece of a test in a child process that must end in time, so that a hang fails the
// test instead of holding the whole run; and as another user, for permission tests.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qiv::testing {

enum class ChildResult { kPassed, kFailed, kHung, kNoUser };

// `body` in a child: kPassed when it returns true within `seconds`. With `as_nobody` the child
// first becomes the unprivileged user 65534 when it runs as the superuser (kNoUser when it
// cannot).
inline ChildResult InChild(const std::function<bool()>& body, unsigned seconds = 10,
                           bool as_nobody = false) {
  pid_t pid = ::fork();
  if (pid < 0) return ChildResult::kFailed;
  if (pid == 0) {
    ::alarm(seconds);
    if (as_nobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(77);
    }
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return ChildResult::kHung;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return ChildResult::kNoUser;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildResult::kPassed
                                                       : ChildResult::kFailed;
}

}  // namespace qiv::testing
