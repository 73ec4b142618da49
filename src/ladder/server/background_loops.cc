#include "ladder/server/background_loops.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "ladder/db/database.h"
#include "ladder/server/clock.h"
#include "ladder/store/ladder_store.h"
#include "ladder/store/replay_purge.h"

namespace slotladder {

namespace {

constexpr int kRefitRest = 3;

}  // namespace

BackgroundLoops::BackgroundLoops(LadderStore& store, LoopConfig config) : store_(store), config_(std::move(config)) {}

BackgroundLoops::~BackgroundLoops() { stop(); }

void BackgroundLoops::start() {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
  refit_thread_ = std::thread([this] { refit_loop(); });
}

void BackgroundLoops::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (refit_thread_.joinable()) refit_thread_.join();
}

void BackgroundLoops::request_refit() {
  {
    std::lock_guard lock(mutex_);
    refit_wanted_ = true;
  }
  wake_.notify_all();
}

void BackgroundLoops::lease_taken(bool got_one) {
  int every = std::max(1, store_.config().queue_target / 4);
  if (got_one && leases_since_fill_.fetch_add(1) + 1 < every) return;
  if (fill_wanted_.exchange(true)) return;  // already asked for
  {
    // Taken and let go so that the loop is either before its check of the
    // flag or already waiting: the notification is not lost between.
    std::lock_guard lock(mutex_);
  }
  wake_.notify_all();
}

void BackgroundLoops::run_round(double now) {
  queue_round(now);
  slow_round(now);
}

void BackgroundLoops::slow_round(double now) {
  if (refit_wanted_.exchange(false)) store_.refit();
  purge_when_due(now);
}

void BackgroundLoops::queue_round(double now) {
  // Cleared before the fill: a lease taken during it asks for the next one.
  fill_wanted_ = false;
  leases_since_fill_ = 0;
  refill(now);
}

void BackgroundLoops::purge_when_due(double now) {
  if (now - last_purge_ < config_.purge_every_seconds) return;
  last_purge_ = now;
  purge(now);
}

void BackgroundLoops::refill(double now) {
  int queued = store_.expire_leases(now);
  queued += store_.fill_queue(now);
  if (queued > 0 && config_.on_queued) config_.on_queued();
}

bool BackgroundLoops::fill_before_serving(double now) {
  try {
    refill(now);
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "slotladder: first fill of the queue: %s\n", e.what());
    return false;
  }
}

void BackgroundLoops::purge(double now) {
  RetentionConfig retention;
  retention.keep_last = config_.keep_last;
  retention.top_k = config_.keep_top;
  retention.purge_after_days = config_.purge_after_days;
  auto report = purge_replays(store_, config_.data_dir + "/replays", retention, now);
  // The operator's account of the space retention gave back, as the admin
  // command gives it.
  if (report.replays > 0) std::fprintf(stderr, "slotladder: %s\n", purge_summary(report).c_str());
}

void BackgroundLoops::loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      queue_round(unix_now());
    } catch (const std::exception& e) {
      // An unavailable database is met again next round; the rest is logged
      // for the operator, and the server goes on answering.
      std::fprintf(stderr, "slotladder: background round: %s\n", e.what());
    }
    lock.lock();
    wake_.wait_for(lock, std::chrono::duration<double>(config_.round_seconds), [this] {
      return stopping_ || fill_wanted_.load();
    });
  }
}

// On a large ladder a refit takes seconds (it reads the whole match log),
// and so can the histories' first catch-up: on a thread of their own, so
// that the queue is refilled meanwhile. Requests that come during a refit
// make one more, but not at once: after a refit the thread rests for
// kRefitRest times as long as it took, so that a ladder taking results
// faster than it can refit spends at most a quarter of a core refitting
// rather than a whole one, which the results' requests need.
void BackgroundLoops::refit_loop() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point rested = Clock::now();
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      if (Clock::now() >= rested && refit_wanted_.exchange(false)) {
        auto start = Clock::now();
        store_.refit();
        rested = Clock::now() + kRefitRest * (Clock::now() - start);
      }
      purge_when_due(unix_now());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "slotladder: background refit: %s\n", e.what());
    }
    lock.lock();
    auto round_end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(config_.round_seconds));
    for (;;) {
      auto now = Clock::now();
      if (stopping_ || now >= round_end || (refit_wanted_ && now >= rested)) break;
      wake_.wait_until(lock, refit_wanted_ ? std::min(round_end, rested) : round_end);
    }
  }
}

}  // namespace slotladder
