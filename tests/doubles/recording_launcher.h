// A launcher for tests: runs nothing, records every request in order, and lets a test look at
// the system's state at the moment a program would run.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/launcher.h"
#include "platform/terminal_control.h"

namespace qiv {

class RecordingLauncher : public Launcher {
 public:
  // Shared by several doubles (a terminal, a launcher), it gives the order of their calls.
  explicit RecordingLauncher(std::vector<std::string>* log = nullptr) : log_(log) {}

  ProcessFacts facts{0x0800, 0, 0x9800, false};
  // One line per request: "RunInterpreter /C dir", "CallHost 1234:0100".
  std::vector<std::string> calls;
  // The inserted spans of each RunInterpreter, as the texts they cover.
  std::vector<std::vector<std::string>> inserted_texts;
  // Called while the program "runs" (the child's lifetime, as the system sees it).
  std::function<void()> during_run;
  // What Refusal answers, and how CallHost ends.
  std::string refusal;
  HostCall host_call = HostCall::kReturned;

  ProcessFacts Facts() override { return facts; }
  void RunInterpreter(std::string_view tail, const std::vector<TextSpan>& inserted) override {
    std::vector<std::string> texts;
    for (const TextSpan& s : inserted) texts.emplace_back(tail.substr(s.begin, s.end - s.begin));
    inserted_texts.push_back(std::move(texts));
    Record("RunInterpreter " + std::string(tail));
    if (during_run) during_run();
  }
  std::string Refusal(std::string_view, const std::vector<TextSpan>&) override { return refusal; }
  HostCall CallHost(std::uint16_t seg, std::uint16_t ofs) override {
    char buf[32];
    std::snprintf(buf, sizeof buf, "CallHost %04X:%04X", seg, ofs);
    Record(buf);
    if (during_run && host_call != HostCall::kNoHost) during_run();
    return host_call;
  }

 private:
  void Record(std::string line) {
    if (log_) log_->push_back(line);
    calls.push_back(std::move(line));
  }
  std::vector<std::string>* log_;
};

// A terminal for tests that records who has it.
class RecordingTerminal : public TerminalControl {
 public:
  explicit RecordingTerminal(std::vector<std::string>* log = nullptr) : log_(log) {}
  bool taken = false;
  int takes = 0;
  int hand_backs = 0;
  // Called when the system takes the terminal.
  std::function<void()> on_take;
  // What Take answers (a terminal that cannot be taken: not taken then).
  Status take_status;
  Status Take() override {
    if (!take_status.ok()) return take_status;
    taken = true;
    ++takes;
    if (log_) log_->push_back("Take");
    if (on_take) on_take();
    return Status();
  }
  void HandBack() override {
    taken = false;
    ++hand_backs;
    if (log_) log_->push_back("HandBack");
  }

 private:
  std::vector<std::string>* log_;
};

}  // namespace qiv
