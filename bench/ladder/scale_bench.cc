// The ladder at the size of a long season, on PostgreSQL: 1000 active
// versions and 1,000,000 recorded games (500,000 rated matches in the match
// log), written straight into the database, then the real `slotladder
// serve` on it and 64 simulated workers leasing matches and reporting
// made-up results as fast as the server takes them. Prints the lease's
// round trip at p50 and p99 (target: p99 at most 10 ms), the lease plus
// result round trip, results per second, and the leaderboard's JSON over
// HTTP at that size. Not part of the test command: the seeding alone takes
// a minute or more.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "arena/store/run_json.h"
#include "scale_seed.h"
#include "ladder/worker/api_client.h"
#include "server/ladder_process.h"
#include "support/postgres_server.h"

namespace {

using namespace slotladder;
using slotladder::bench::seed_scale_ladder;
using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 64;
constexpr int kVersions = 1000;
constexpr std::int64_t kMatches = 500000;  // two games each
constexpr std::int64_t kResults = 6000;
constexpr double kSeconds = 90;  // the run stops here even when short of kResults
constexpr double kNow = 1.8e9;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

Json game_record(std::int64_t game, const std::string& seat0, const std::string& seat1, int status) {
  slotarena::GameRecord r;
  r.game = game;
  r.status = status;
  r.verdict = "draw after turn 300";
  r.seats[0].name = seat0;
  r.seats[1].name = seat1;
  r.host = "bench";
  r.start = r.end = "2026-01-01T00:00:00.000Z";
  return slotarena::record_json(r);
}

double at(std::vector<double>& values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))] * 1000;
}

void measure(const std::string& url) {
  auto data = testing::fresh_folder("scale");
  testing::LadderProcess ladder(data, {"--db", url, "--workers", "0", "--queue-target", "256"});
  auto text = testing::run_ladder({"admin", "token", "--data", data, "--db", url, "--role", "worker", "--name", "bench"});
  while (!text.empty() && text.back() == '\n') text.pop_back();
  std::string server = "http://127.0.0.1:" + std::to_string(ladder.port());

  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> empty{0};
  std::mutex mutex;
  std::vector<double> leases, round_trips;
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w)
    threads.emplace_back([&, w] {
      ApiClientOptions o;
      o.server = server;
      o.token = text;
      o.worker_name = "sim" + std::to_string(w);
      o.retry = {0.01, 0.1};
      ApiClient client(o);
      std::vector<double> my_leases, mine;
      while (done < kResults && seconds_since(start) < kSeconds) {
        auto t0 = Clock::now();
        double retry_after = 0;
        auto lease = client.lease(retry_after);
        my_leases.push_back(seconds_since(t0));
        if (!lease) {
          ++empty;
          client.pause(std::min(retry_after, 0.01));
          continue;
        }
        MatchReport report;
        report.match = lease->match;
        report.lease = lease->token;
        report.played = true;
        const auto& a = lease->versions.front().version;
        const auto& b = lease->versions.back().version;
        report.games = {game_record(0, a, b, 1), game_record(1, b, a, 2)};
        client.send_result(report);
        mine.push_back(seconds_since(t0));
        ++done;
      }
      std::lock_guard lock(mutex);
      leases.insert(leases.end(), my_leases.begin(), my_leases.end());
      round_trips.insert(round_trips.end(), mine.begin(), mine.end());
    });
  for (auto& t : threads) t.join();
  double seconds = seconds_since(start);
  std::printf("postgresql, %d versions, %lld games, %d workers: %lld results in %.2f s = %.0f results/s\n", kVersions,
              static_cast<long long>(2 * kMatches), kWorkers, static_cast<long long>(round_trips.size()), seconds,
              static_cast<double>(round_trips.size()) / seconds);
  std::printf("  lease: %zu calls (%lld found the queue empty), p50 %.2f ms, p99 %.2f ms (target p99 <= 10 ms)\n",
              leases.size(), static_cast<long long>(empty.load()), at(leases, 0.5), at(leases, 0.99));
  std::printf("  lease+result: p50 %.2f ms, p99 %.2f ms\n", at(round_trips, 0.5), at(round_trips, 0.99));

  httplib::Client reader(server);
  std::vector<double> boards;
  for (int i = 0; i < 20; ++i) {
    auto t0 = Clock::now();
    auto res = reader.Get("/api/leaderboard");
    if (!res || res->status != 200) throw std::runtime_error("the leaderboard did not answer");
    boards.push_back(seconds_since(t0));
  }
  std::printf("  GET /api/leaderboard (%d versions), quiet: p50 %.2f ms, max %.2f ms\n", kVersions, at(boards, 0.5),
              at(boards, 1.0));
  std::fflush(stdout);
  ladder.stop();
  std::filesystem::remove_all(data);
}

}  // namespace

int main() {
  try {
    slotladder::testing::PostgresServer postgres;
    std::string url = postgres.new_database();
    auto t0 = Clock::now();
    seed_scale_ladder(url, kVersions, kMatches, kNow, game_record(0, "a", "b", 1).dump());
    std::printf("seeded %d versions and %lld games in %.1f s\n", kVersions, static_cast<long long>(2 * kMatches),
                seconds_since(t0));
    std::fflush(stdout);
    measure(url);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scale bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
