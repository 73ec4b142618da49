/*
 * Counts notifications under a mutex, so that a waiter whose count is already out of date returns
 * without sleeping.
 */
#include "ladder/worker/matches_queued.h"

#include <chrono>

namespace slotladder {

void MatchesQueued::notify() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  changed_.notify_all();
}

std::uint64_t MatchesQueued::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void MatchesQueued::wait(std::uint64_t seen, double seconds, const std::function<bool()>& stop) const {
  std::unique_lock lock(mutex_);
  // `stop` runs with the mutex held, so it must not call count() or notify().
  changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return count_ != seen || (stop && stop()); });
}

}  // namespace slotladder
