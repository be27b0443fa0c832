// Starting a thread that only speeds work up: when the system gives no more threads (a process
// limit, no memory), the caller does the work itself or does without, instead of the run
// ending on std::thread's exception.
#pragma once

#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qiv {

// Starts `work` on `thread`; false, `thread` left empty, when no thread could be had.
template <typename F>
bool StartSpareThread(std::thread& thread, F&& work) {
  try {
    thread = std::thread(std::forward<F>(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

// Adds a thread running `work` to `pool`; false, `pool` as it was, when no thread could be had.
template <typename F>
bool AddSpareThread(std::vector<std::thread>& pool, F&& work) {
  std::thread thread;
  if (!StartSpareThread(thread, std::forward<F>(work))) return false;
  pool.push_back(std::move(thread));
  return true;
}

}  // namespace qiv
