// The run's signals while another program runs in the foreground of the same terminal.
#pragma once

namespace qiv {

class ChildSignals {
 public:
  virtual ~ChildSignals() = default;
  // SIGINT and SIGQUIT are ignored from now on: typed on the terminal they end the child, never
  // the run.
  virtual void BeginChild() = 0;
  // Readable when a signal has come (-1 when none can be watched).
  virtual int ChildWakeFd() = 0;
  // Drains what came; returns the number of an ending signal (SIGTERM, SIGHUP), 0 when none.
  // Resizes are dropped: the screen is drawn whole when the run takes the terminal back.
  virtual int TakeChildSignals() = 0;
  // The run's handling comes back; an ending signal that came meanwhile (`ending`, 0 for none)
  // is kept for the run, which ends by it at its next key.
  virtual void EndChild(int ending) = 0;
};

}  // namespace qiv
