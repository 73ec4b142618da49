// The ladder's database work at the size of a busy season, on both
// databases: the leaderboard of 1000 active versions, read and written as
// the API's JSON (target ≤ 20 ms). The
// `target_ms` counter beside each time is the target, so a run reads as a
// ratio. PostgreSQL is a real server started for the run, as the tests start
// it (Debian's package, in a temporary folder, stopped at the end).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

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

std::string database_url(const std::string& kind) {
  if (kind == "postgresql") return testing::shared_postgres_server().new_database();
  static SqliteFolder folder;
  return folder.path + "/ladder.db";
}

// 1000 active versions of 100 authors, rated between 1000 and 2000, some
// settled and some still provisional, idle for up to a month.
Ladder& ladder(const std::string& kind) {
  static std::map<std::string, Ladder> ladders;
  Ladder& ladder = ladders[kind];
  if (ladder.store) return ladder;
  ladder.db = open_database(database_url(kind));
  ladder.store = std::make_unique<LadderStore>(*ladder.db);
  std::mt19937_64 random(22);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  ladder.db->transaction([&](Database& tx) {
    for (int v = 0; v < kVersions; ++v) {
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

}  // namespace
