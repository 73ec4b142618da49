// What the fault tests share (and the ladder's benches use):
// - a ladder's data folder on either database, served by the real
//   `slotladder serve` (server/ladder_process.h);
// - simulated workers (support/simulated_workers.h);
// - the audit every fault test ends with: each acknowledged result present
//   exactly once, no match half-written, the replays of accepted results on
//   disk, and the live ratings equal to what `slotladder admin recompute`
//   finds in the match log.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/simulated_workers.h"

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
