// What the server does between requests, on threads of its own: puts
// expired leases back in the queue, keeps the queue filled by the
// matchmaker, refits Bradley-Terry every so many results, keeps the rating
// histories the bots' pages show up to date, and deletes the
// replays the retention rule lets go. A round that meets an unavailable
// database is skipped; the next one tries again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace slotladder {

class LadderStore;

struct LoopConfig {
  std::string data_dir;           // DIR: replays are under DIR/replays
  double round_seconds = 1.0;     // between two rounds
  double purge_every_seconds = 3600;
  int keep_last = 50;             // replays kept per version
  int keep_top = 10;              // every replay of the top versions
  double purge_after_days = 30;
  // After a round that queued matches (or put expired ones back): the
  // server's own workers, waiting for one, start at once.
  std::function<void()> on_queued;
};

class BackgroundLoops {
 public:
  BackgroundLoops(LadderStore& store, LoopConfig config);
  ~BackgroundLoops();  // stops the thread
  BackgroundLoops(const BackgroundLoops&) = delete;
  BackgroundLoops& operator=(const BackgroundLoops&) = delete;

  void start();
  void stop();
  // Asks for a Bradley-Terry refit (the store says when enough results
  // came in): the loop wakes and refits, off the request's thread.
  void request_refit();
  // Tells the loop that a worker asked for a lease (and whether it got
  // one). The loop refills the queue off the request's thread once a
  // quarter of the queue's target has been leased since the last fill, or
  // at once when a worker found the queue empty, so that workers leasing
  // fast never wait for the next round.
  void lease_taken(bool got_one);
  // One round, now, on the caller's thread.
  void run_round(double now);
  // The queue refilled (and expired leases taken back) on the caller's
  // thread, before the server answers: on a large ladder the first fill
  // takes a while, and workers that connect at once would otherwise find
  // the queue empty and wait. Returns false, the operator told why, when
  // the database refused; the loop then tries again each round.
  bool fill_before_serving(double now);

 private:
  void loop();
  void refit_loop();
  // What a round does on the queue's thread: leases and the queue, nothing
  // slow, so that workers leasing fast find the queue refilled.
  void queue_round(double now);
  // Expired leases back in the queue, and the queue filled to its target.
  void refill(double now);
  // And on the other: the refit when asked for, the histories, and the
  // replays' purge when due (on a large ladder it takes a while).
  void slow_round(double now);
  void purge_when_due(double now);
  void purge(double now);

  LadderStore& store_;
  LoopConfig config_;
  std::atomic<bool> refit_wanted_{false};
  std::atomic<bool> fill_wanted_{false};
  std::atomic<int> leases_since_fill_{0};
  double last_purge_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
  std::thread refit_thread_;
};

}  // namespace slotladder
