// The changes the pages follow live: each accepted result and each version
// whose state changed is an event with the next number, and a page's stream
// (GET /api/events) waits for the ones after the last it sent. Each stream
// holds one of the server's threads for as long as it is open, so listeners
// are capped below the pool's size (the API keeps its threads); close()
// wakes and ends every stream at once, for the server's shutdown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace slotladder {

struct LadderEvent {
  std::uint64_t id = 0;
  std::string kind;  // "result", "version"
};

class EventHub {
 public:
  explicit EventHub(int max_listeners) : max_listeners_(max_listeners) {}

  void publish(std::string kind);
  // Takes a listener's place; false when all are taken or the hub is closed.
  bool join();
  void leave();
  // The events after `seen` (the oldest kept first; a listener too far
  // behind gets the kept ones), waiting up to `wait` for one. Empty when
  // none came in time, or at once when closed.
  std::vector<LadderEvent> wait_after(std::uint64_t seen, std::chrono::milliseconds wait);
  std::uint64_t last() const;
  bool closed() const;
  void close();

 private:
  static constexpr std::size_t kKept = 64;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<LadderEvent> recent_;
  std::uint64_t last_ = 0;
  int listeners_ = 0;
  const int max_listeners_;
  bool closed_ = false;
};

}  // namespace slotladder
