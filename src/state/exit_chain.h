// The chain of exit steps.
//
// Each step, when registered, displaces the step registered before it; when it runs, it first
// re-installs the displaced one, so the chain runs newest first and every step runs once, on
// every kind of ending.
#pragma once

#include <exception>
#include <functional>
#include <utility>

namespace qiv {

class ExitChain {
 public:
  using Step = std::function<void()>;

  // Registers `step` as the next to run; it re-installs the displaced step before it runs.
  void Register(Step step) {
    Step displaced = std::move(current_);
    current_ = [this, displaced = std::move(displaced), step = std::move(step)]() mutable {
      current_ = std::move(displaced);
      step();
    };
  }

  // Runs the steps, newest first, until none is left. A step that fails (throws) has already
  // re-installed the rest, which still run; the first failure is passed on at the end.
  template <typename OnError>
  void RunAll(OnError on_error) {
    while (current_) {
      Step s = std::move(current_);
      current_ = nullptr;
      try {
        s();
      } catch (...) {
        on_error(std::current_exception());
      }
    }
  }

  bool empty() const { return !current_; }

 private:
  Step current_;
};

}  // namespace qiv
