// The ladder's database work at the size of a busy season, on both
// databases: the leaderboard of 1000 active versions, read and written as
// the API's JSON (target ≤ 20 ms); and 32 workers leasing matches and
// reporting their results at once, straight to the store: the database's
// share of the protocol's targets over HTTP (≥ 1000 results/s, lease plus
// result ≤ 10 ms at p99). The
// `target_ms` counter beside each time is the target, so a run reads as a
// ratio. PostgreSQL is a real server started for the run, as the tests start
// it (Debian's package, in a temporary folder, stopped at the end).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/server/version_json.h"
#include "ladder/store/ladder_store.h"
#include "support/postgres_server.h"

namespace {

using namespace slotladder;

constexpr int kVersions = 1000;
constexpr double kNow = 1.8e9;

// A SQLite file in a temporary folder that goes at the end of the run.
struct SqliteFolder {
  std::string path;
  SqliteFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "slotladder-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
  }
  ~SqliteFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

struct Ladder {
  std::unique_ptr<Database> db;
  std::unique_ptr<LadderStore> store;
};

// A new database of `kind`; a SQLite one is the file `name` of the run's folder.
std::string database_url(const std::string& kind, const std::string& name) {
  if (kind == "postgresql") return testing::shared_postgres_server().new_database();
  static SqliteFolder folder;
  return folder.path + "/" + name;
}

// `count` active versions of 100 authors, rated between 1000 and 2000, some
// settled and some still provisional, idle for up to a month.
void insert_versions(Database& db, int count, std::mt19937_64& random) {
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  db.transaction([&](Database& tx) {
    for (int v = 0; v < count; ++v) {
      char sha[65];
      std::snprintf(sha, sizeof sha, "%064x", v);
      double rated_at = kNow - uniform(0, 30 * 86400.0);
      tx.query(
          "INSERT INTO versions(sha, bot, author, cmd, file_name, kind, state, created, rating, rd, volatility,"
          " rated_at, games, last_game, bt, bt_low, bt_high, activated)"
          " VALUES ($1, $2, $3, './bot', 'bot', 'file', 'active', $4, $5, $6, 0.06, $7, $8, $7, $9, $10, $11, $4)",
          {std::string(sha), "bot" + std::to_string(v), "author" + std::to_string(v % 100),
           rated_at - 86400, uniform(1000, 2000), uniform(40, 350), rated_at,
           static_cast<std::int64_t>(random() % 2000), uniform(-3, 3), uniform(-4, -3), uniform(3, 4)});
    }
  });
}

// The leaderboard's 1000 versions.
Ladder& ladder(const std::string& kind) {
  static std::map<std::string, Ladder> ladders;
  Ladder& ladder = ladders[kind];
  if (ladder.store) return ladder;
  ladder.db = open_database(database_url(kind, "leaderboard.db"));
  ladder.store = std::make_unique<LadderStore>(*ladder.db);
  std::mt19937_64 random(22);
  insert_versions(*ladder.db, kVersions, random);
  return ladder;
}

void Leaderboard(benchmark::State& state, const std::string& kind) {
  Ladder* l = nullptr;
  try {
    l = &ladder(kind);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  for (auto _ : state) {
    auto board = l->store->leaderboard(kNow);
    if (board.size() != kVersions) state.SkipWithError("the leaderboard lost versions");
    std::string json = leaderboard_json(board).dump();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["versions"] = kVersions;
  state.counters["target_ms"] = 20;
}
BENCHMARK_CAPTURE(Leaderboard, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Leaderboard, postgresql, std::string("postgresql"))->Unit(benchmark::kMillisecond)->UseRealTime();

slotarena::GameRecord drawn_game() {
  slotarena::GameRecord record;
  record.status = 1;
  record.verdict = "draw";
  record.seats[0].name = "seat0";
  record.seats[1].name = "seat1";
  record.host = "bench";
  return record;
}

// Each of 32 workers leases and reports 40 matches among 100 versions; an
// empty queue is filled (as the server's loop does) outside the timed calls.
void LeaseAndResult(benchmark::State& state, const std::string& kind) {
  constexpr int kWorkers = 32, kRounds = 40;
  Ladder l;
  try {
    l.db = open_database(database_url(kind, "queue.db"));
    StoreConfig config;
    config.queue_target = 2 * kWorkers;
    l.store = std::make_unique<LadderStore>(*l.db, config);
    std::mt19937_64 random(23);
    insert_versions(*l.db, 100, random);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  std::vector<double> latencies;
  double seconds = 0;
  std::string failure;
  for (auto _ : state) {
    std::mutex mutex;
    std::vector<std::thread> workers;
    auto started = std::chrono::steady_clock::now();
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&, w] {
        std::string name = "w" + std::to_string(w);
        std::vector<double> mine;
        try {
          while (static_cast<int>(mine.size()) < kRounds) {
            auto t0 = std::chrono::steady_clock::now();
            auto lease = l.store->lease(name, kNow);
            if (!lease) {
              l.store->fill_queue(kNow);
              continue;
            }
            MatchResult result{lease->match, lease->token, Outcome::played, {drawn_game(), drawn_game()}, "", ""};
            l.store->submit_result(result, kNow);
            mine.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
          }
        } catch (const std::exception& e) {
          std::lock_guard lock(mutex);
          failure = e.what();
        }
        std::lock_guard lock(mutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    for (auto& worker : workers) worker.join();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  if (!failure.empty()) state.SkipWithError(failure.c_str());
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  state.counters["results_per_s"] = static_cast<double>(latencies.size()) / seconds;
  state.counters["target_per_s"] = 1000;
  state.counters["p99_ms"] = 1000 * latencies[latencies.size() * 99 / 100];
  state.counters["target_p99_ms"] = 10;
}
BENCHMARK_CAPTURE(LeaseAndResult, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(LeaseAndResult, postgresql, std::string("postgresql"))->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
