// Word that matches were queued, for workers in the server's own process: a
// local worker that found the queue empty waits for this instead of
// sleeping out the server's retry_after, so that it starts the next match
// as soon as the matchmaker has made one (a remote worker polls).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace slotladder {

class MatchesQueued {
 public:
  // Matches were queued (or the workers are stopping): wakes every waiter.
  void notify();
  // The number of notifications so far: read before asking for a lease, so
  // that a notification that comes before the wait starts is not missed.
  std::uint64_t count() const;
  // Waits until a notification after `seen`, `seconds`, or `stop()`
  // (checked at each notification).
  void wait(std::uint64_t seen, double seconds, const std::function<bool()>& stop) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t count_ = 0;
};

}  // namespace slotladder
