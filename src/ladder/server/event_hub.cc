/*
 * Numbers each change and hands it to the streams waiting for one: publish() appends under the
 * mutex and then wakes every waiter, and wait_after() returns the kept events above the number its
 * caller last saw. A join() that succeeds takes a place, which one leave() gives back.
 */
#include "ladder/server/event_hub.h"

namespace slotladder {

void EventHub::publish(std::string kind) {
  {
    std::lock_guard lock(mutex_);
    recent_.push_back({++last_, std::move(kind)});
    if (recent_.size() > kKept) recent_.pop_front();
  }
  changed_.notify_all();
}

bool EventHub::join() {
  std::lock_guard lock(mutex_);
  if (closed_ || listeners_ >= max_listeners_) return false;
  ++listeners_;
  return true;
}

void EventHub::leave() {
  std::lock_guard lock(mutex_);
  if (listeners_ > 0) --listeners_;
}

std::vector<LadderEvent> EventHub::wait_after(std::uint64_t seen, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so an event published between two calls is returned
  // at once.
  changed_.wait_for(lock, wait, [&] { return closed_ || last_ > seen; });
  std::vector<LadderEvent> out;
  if (closed_) return out;
  for (const auto& event : recent_)
    if (event.id > seen) out.push_back(event);
  return out;
}

std::uint64_t EventHub::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

bool EventHub::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventHub::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace slotladder
