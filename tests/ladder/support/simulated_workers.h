// Simulated workers, shared by the fault tests and the ladder's benches:
// threads that lease matches from a real `slotladder serve` over HTTP with
// the worker's own client, report made-up but valid results (with replays
// when asked), and keep a ledger of what the server acknowledged. Also the
// pieces around them: the made-up game record and result, and the house
// versions they play.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ladder/worker/api_client.h"
#include "ladder/worker/retry.h"

namespace slotladder::testing {

// Submits `count` small script versions (bots b0, b1, ...) as `author`;
// their shas.
std::vector<std::string> submit_versions(const std::string& url, const std::string& author, int count,
                                         const std::string& tag = "");

// Waits until `count` versions are active on the leaderboard.
bool wait_for_active(const std::string& url, std::size_t count, double seconds);

// A made-up game record between two versions, valid for the server.
Json made_up_record(std::int64_t game, const std::string& seat0, const std::string& seat1, int status);

// The statuses a simulated worker reports for a rated match: fixed by its
// id, so that a match played twice (a lease that ran out) reports the same,
// and spread over draws and both seats' wins so that ratings move both ways.
std::pair<int, int> simulated_statuses(std::int64_t match);

// The made-up result of `lease`: a validation's one check game (status 0),
// or a rated match's two games with `statuses`, seats swapped in the second.
MatchReport made_up_report(const Lease& lease, std::pair<int, int> statuses);

// The replay lines a simulated worker sends for game `index` of `match`.
std::string simulated_replay(std::int64_t match, int index);

// What the server said to each result the simulated workers sent.
struct SentResult {
  int statuses[2] = {0, 0};  // the games' statuses as reported (validation: one game)
  int games = 0;
  bool replays = false;
  int accepted = 0;    // 200 {"accepted": true}
  int duplicates = 0;  // 200 {"duplicate": true}: the server already had it
  int lease_lost = 0;  // 409
};

struct SimulatedWorkersOptions {
  std::string url;
  std::string token;
  int workers = 8;
  std::string name = "sim";  // worker i is NAME + i
  bool replays = true;
  // The compressed replay of game `index` of `match` (unset: the
  // compressed simulated_replay).
  std::function<std::string(std::int64_t match, int index)> replay;
  RetryPolicy retry{0.05, 0.5};
  double timeout_seconds = 10;
  double idle_pause = 0.05;  // at most this long after an empty lease
  bool ledger = true;        // keep a SentResult per match (long soaks do not)
};

// Every call's round trip, kept when the workers are stopped.
struct CallTimes {
  std::vector<double> leases;       // each lease call, empty ones too, seconds
  std::vector<double> round_trips;  // lease plus result of each match reported
  std::int64_t empty_leases = 0;
};

class SimulatedWorkers {
 public:
  explicit SimulatedWorkers(SimulatedWorkersOptions options);
  ~SimulatedWorkers();
  SimulatedWorkers(const SimulatedWorkers&) = delete;
  SimulatedWorkers& operator=(const SimulatedWorkers&) = delete;

  // Results acknowledged so far (accepted or duplicate answers).
  std::int64_t acknowledged() const { return acknowledged_; }
  // Results accepted so far, and the replays they carried.
  std::int64_t accepted() const { return accepted_; }
  std::int64_t accepted_replays() const { return accepted_replays_; }
  // Waits until `count` results are acknowledged; false after `seconds`.
  bool wait_for(std::int64_t count, double seconds) const;
  // Stops every thread (a result being resent is given up, unacknowledged)
  // and waits for them.
  void stop();
  std::map<std::int64_t, SentResult> ledger() const;
  // What the server refused outright (not 200, 409 or 503), one line each.
  std::vector<std::string> refusals() const;
  // The calls' round trips, complete once stopped.
  CallTimes times() const;

 private:
  void run(int index);

  SimulatedWorkersOptions options_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> acknowledged_{0}, accepted_{0}, accepted_replays_{0};
  mutable std::mutex mutex_;
  std::map<std::int64_t, SentResult> ledger_;
  std::vector<std::string> refusals_;
  CallTimes times_;
  std::vector<std::thread> threads_;
};

}  // namespace slotladder::testing
