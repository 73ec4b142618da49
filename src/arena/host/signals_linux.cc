// Linux: the interrupting signals and SIGCHLD taken synchronously, with
// sigtimedwait, or by a thread of their own.
#include "arena/host/signals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cerrno>

#include "arena/host/linux_common.h"

namespace slotarena::host {

namespace {

sigset_t taken_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, s);
  return set;
}

sigset_t interrupting_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

}  // namespace

void take_signals_synchronously() {
  auto set = taken_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

Event wait_event(double seconds) {
  auto set = taken_signals();
  siginfo_t info;
  for (;;) {
    int s;
    if (seconds < 0) {
      s = sigwaitinfo(&set, &info);
    } else {
      timespec t{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
      s = sigtimedwait(&set, &info, &t);
    }
    if (s == SIGCHLD) return Event::child;
    if (s > 0) return Event::interrupt;
    if (errno == EAGAIN) return Event::timeout;
    if (errno != EINTR) throw system_failure("sigtimedwait");
  }
}

InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) {
  thread_ = std::thread([this, on_interrupt = std::move(on_interrupt)] {
    auto set = interrupting_signals();
    int s;
    do s = sigwaitinfo(&set, nullptr);
    while (s < 0);
    // The destructor's own SIGHUP only ends the wait.
    if (stopping_) return;
    fired_ = true;
    on_interrupt();
  });
}

InterruptWatch::~InterruptWatch() {
  stopping_ = true;
  // Directed at the thread, so no other waiter can take it; harmless when the
  // thread has already returned.
  pthread_kill(thread_.native_handle(), SIGHUP);
  thread_.join();
}

}  // namespace slotarena::host
