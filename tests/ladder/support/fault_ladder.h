// What the fault tests share:
// - a ladder's data folder on either database, served by the real
//   `slotladder serve` (server/ladder_process.h);
// - simulated workers: threads that lease from it over HTTP with the
//   worker's own client, report made-up but valid results (with replays),
//   and keep a ledger of every result the server acknowledged;
// - the audit every fault test ends with: each acknowledged result present
//   exactly once, no match half-written, the replays of accepted results on
//   disk, and the live ratings equal to what `slotladder admin recompute`
//   finds in the match log.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ladder/worker/retry.h"

namespace slotladder::testing {

// A fresh data folder, and its database: SQLite inside the folder, or a new
// database on this test process's PostgreSQL server. Both go with it.
class FaultLadder {
 public:
  explicit FaultLadder(const std::string& db_kind, const std::string& postgres_url = "");
  ~FaultLadder();
  FaultLadder(const FaultLadder&) = delete;
  FaultLadder& operator=(const FaultLadder&) = delete;

  const std::string& data() const { return data_; }
  // What `serve` and `admin` need besides --data: {"--db", URL} or nothing.
  std::vector<std::string> db_words() const;
  // The URL open_database takes: DIR/ladder.db (in `data_seen` when given)
  // or the PostgreSQL URL.
  std::string database_url(const std::string& data_seen = "") const;
  // `slotladder admin token`; throws when it prints no token.
  std::string token(const std::string& role, const std::string& name) const;
  // `slotladder serve` words: the database, then `extra`.
  std::vector<std::string> serve_words(const std::vector<std::string>& extra) const;

 private:
  std::string data_;
  std::string postgres_url_;
};

// Submits `count` small script versions (bots b0, b1, ...) as `author`;
// their shas.
std::vector<std::string> submit_versions(const std::string& url, const std::string& author, int count,
                                         const std::string& tag = "");

// Waits until `count` versions are active on the leaderboard.
bool wait_for_active(const std::string& url, std::size_t count, double seconds);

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
  bool replays = true;
  RetryPolicy retry{0.05, 0.5};
  double timeout_seconds = 10;
};

class SimulatedWorkers {
 public:
  explicit SimulatedWorkers(SimulatedWorkersOptions options);
  ~SimulatedWorkers();
  SimulatedWorkers(const SimulatedWorkers&) = delete;
  SimulatedWorkers& operator=(const SimulatedWorkers&) = delete;

  // Results acknowledged so far (accepted or duplicate answers).
  std::int64_t acknowledged() const { return acknowledged_; }
  // Waits until `count` results are acknowledged; false after `seconds`.
  bool wait_for(std::int64_t count, double seconds) const;
  // Stops every thread (a result being resent is given up, unacknowledged)
  // and waits for them.
  void stop();
  std::map<std::int64_t, SentResult> ledger() const;
  // What the server refused outright (not 200, 409 or 503), one line each.
  std::vector<std::string> refusals() const;

 private:
  void run(int index);

  SimulatedWorkersOptions options_;
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> acknowledged_{0};
  mutable std::mutex mutex_;
  std::map<std::int64_t, SentResult> ledger_;
  std::vector<std::string> refusals_;
  std::vector<std::thread> threads_;
};

// The replay lines a simulated worker sends for game `index` of `match`.
std::string simulated_replay(std::int64_t match, int index);

// Reads the stored ladder (with nothing writing to it any more) and says
// what is wrong, one line each: an acknowledged result missing or counted
// twice, a match with some of its games only, a game of a match not done,
// a log place used twice, an accepted replay missing from disk, ratings that
// differ from `slotladder admin recompute`'s in any bit. `data_seen`: where
// the test sees the data folder, when not where the ladder made it (the
// folder of a server in a mount namespace of its own, seen through /proc).
std::vector<std::string> audit_ladder(const FaultLadder& ladder, const std::map<std::int64_t, SentResult>& ledger,
                                      const std::string& data_seen = "");

// A real `slotladder worker` process with a cache folder of its own (one
// the root-started sandbox can reach), its standard error kept in a file.
// `wrapper` runs it through another program that execs it (faketime).
class WorkerProcess {
 public:
  WorkerProcess(const std::string& url, const std::string& token, const std::string& name,
                const std::vector<std::string>& extra = {}, const std::vector<std::string>& wrapper = {});
  ~WorkerProcess();
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;

  const std::string& cache() const { return cache_; }
  // SIGKILL, as a machine that dies.
  void kill_now();
  // SIGTERM: it finishes and reports the matches it plays, then ends; its
  // exit status (-1 when it had to be killed after `seconds`).
  int stop(double seconds = 120);
  // Waits for it to end on its own (--max-matches); its exit status, or -1
  // when it had to be killed after `seconds`.
  int wait(double seconds);
  // Its standard error so far.
  std::string log() const;
  // The processes of its games still running (found by its cache folder on
  // their command lines).
  std::vector<int> game_processes() const;

 private:
  int pid_ = -1;
  std::string root_;
  std::string cache_;
};

// Counts of what the store holds, for the tests' own figures.
struct LadderCounts {
  std::int64_t done_matches = 0;  // rated and validation
  std::int64_t games = 0;
};
LadderCounts count_ladder(const FaultLadder& ladder);

}  // namespace slotladder::testing
