// Starting a thread that only speeds work up: when the system gives no more threads (a process
// limit, no memory), the caller does the work itself or does without, instead of the run
// ending on std::thread's exception.
#pragma once

#include <pthread.h>
#include <sched.h>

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

// As StartSpareThread, for a thread whose work should run while the caller goes on with its
// own: kept off the caller's processor (when the process may run on others). The scheduler
// puts a new thread on its creator's processor, where it was measured to wait up to a time
// slice (1 to 2 ms) before it ran or was moved, when other processors stood idle.
template <typename F>
bool StartThreadBeside(std::thread& thread, F&& work) {
  const int here = sched_getcpu();
  if (!StartSpareThread(thread, std::forward<F>(work))) return false;
  cpu_set_t set;
  if (here >= 0 && sched_getaffinity(0, sizeof set, &set) == 0 && CPU_ISSET(here, &set) &&
      CPU_COUNT(&set) > 1) {
    CPU_CLR(here, &set);
    pthread_setaffinity_np(thread.native_handle(), sizeof set, &set);  // else where it is
  }
  return true;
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
