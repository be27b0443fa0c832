// A pseudo-terminal for the terminal's tests and benchmarks.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace qiv {

// Opens a pseudo-terminal pair with a window of `rows` x `cols`: `master` is the far end, which
// reads what the terminal under test sends and types what it reads; `slave` is the tty that
// terminal is given. False (nothing left open) when the system gives none.
inline bool OpenPty(int& master, int& slave, unsigned short rows = 25, unsigned short cols = 80) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return false;
  if (grantpt(master) != 0 || unlockpt(master) != 0 ||
      (slave = open(ptsname(master), O_RDWR | O_NOCTTY)) < 0) {
    close(master);
    master = -1;
    return false;
  }
  winsize ws{};
  ws.ws_row = rows;
  ws.ws_col = cols;
  ioctl(master, TIOCSWINSZ, &ws);
  return true;
}

}  // namespace qiv
