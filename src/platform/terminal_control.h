// Who has the terminal: the system (its full screen) or the user (a program the system runs, and
// the lines written before the first screen and after the last).
#pragma once

#include "platform/status.h"

namespace qiv {

class TerminalControl {
 public:
  virtual ~TerminalControl() = default;
  // The system takes the terminal: its own screen, drawn whole, in every cell. A terminal that
  // cannot be taken gives the DOS error number and what is wrong with it.
  virtual Status Take() = 0;
  // The terminal goes back to the user as it was found: modes, screen, cursor.
  virtual void HandBack() = 0;
};

}  // namespace qiv
