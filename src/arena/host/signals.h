// The signals slotarena takes: the interrupting ones (SIGINT, SIGTERM,
// SIGHUP) and SIGCHLD, taken synchronously rather than by handlers. One
// implementation file per platform, chosen by the build (signals_linux.cc).
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace slotarena::host {

// Blocks the interrupting signals and SIGCHLD, so that wait_event takes them
// synchronously. Processes started later get a clean signal mask and default
// dispositions.
void take_signals_synchronously();

enum class Event { child, interrupt, timeout };
// Waits until a child changes state, an interrupting signal arrives, or
// `seconds` pass (a negative value waits without limit).
Event wait_event(double seconds);

// While it lives, a thread of its own waits for the interrupting signals
// (blocked by take_signals_synchronously) and calls `on_interrupt` at the
// first one, for code that cannot stop to wait for them itself.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> on_interrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  bool fired() const { return fired_; }

 private:
  std::atomic<bool> fired_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace slotarena::host
