// The ladder at the size of a long season, on PostgreSQL: 1000 active
// versions and 1,000,000 recorded games (500,000 rated matches in the match
// log), written straight into the database, then the real `slotladder
// serve` on it and 64 simulated workers leasing matches and reporting
// made-up results as fast as the server takes them. Prints the lease's
// round trip at p50 and p99 (target: p99 at most 10 ms), the lease plus
// result round trip, results per second, and the leaderboard's JSON over
// HTTP at that size, and `admin recompute` of the whole log. Not part of
// the test command: the seeding alone takes a minute or more.
//
//   slotladder_scale_bench [--pages bench/ladder/page_bench.py]
//
// With --pages, the pages are then timed on the same PostgreSQL ladder, in
// headless Chromium, by that script (the leaderboard and bot0's page).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scale_seed.h"
#include "server/ladder_process.h"
#include "support/fault_ladder.h"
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

double at(std::vector<double>& values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))] * 1000;
}

void measure(const std::string& url) {
  testing::FaultLadder data("postgresql", url);
  testing::LadderProcess ladder(data.data(), data.serve_words({"--workers", "0", "--queue-target", "256"}));
  std::string server = "http://127.0.0.1:" + std::to_string(ladder.port());
  testing::SimulatedWorkersOptions o;
  o.url = server;
  o.token = data.token("worker", "bench");
  o.workers = kWorkers;
  o.replays = false;
  o.retry = {0.01, 0.1};
  o.idle_pause = 0.01;
  o.ledger = false;
  auto start = Clock::now();
  testing::SimulatedWorkers workers(o);
  workers.wait_for(kResults, kSeconds);
  workers.stop();
  double seconds = seconds_since(start);
  auto times = workers.times();
  auto& leases = times.leases;
  auto& round_trips = times.round_trips;
  std::printf("postgresql, %d versions, %lld games, %d workers: %lld results in %.2f s = %.0f results/s\n", kVersions,
              static_cast<long long>(2 * kMatches), kWorkers, static_cast<long long>(round_trips.size()), seconds,
              static_cast<double>(round_trips.size()) / seconds);
  std::printf("  lease: %zu calls (%lld found the queue empty), p50 %.2f ms, p99 %.2f ms (target p99 <= 10 ms)\n",
              leases.size(), static_cast<long long>(times.empty_leases), at(leases, 0.5), at(leases, 0.99));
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
  // The server's memory: its peak includes the start, when the refit's
  // tally first reads the whole log.
  std::ifstream status("/proc/" + std::to_string(ladder.pid()) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0 || line.rfind("VmRSS:", 0) == 0) std::printf("  server %s\n", line.c_str());
  std::fflush(stdout);
  ladder.stop();
}

}  // namespace

int main(int argc, char** argv) {
  std::string pages = argc == 3 && std::string(argv[1]) == "--pages" ? argv[2] : "";
  if (argc != 1 && pages.empty()) {
    std::fprintf(stderr, "usage: slotladder_scale_bench [--pages PAGE_BENCH_SCRIPT]\n");
    return 2;
  }
  try {
    slotladder::testing::PostgresServer postgres;
    std::string url = postgres.new_database();
    auto t0 = Clock::now();
    seed_scale_ladder(url, kVersions, kMatches, kNow, testing::made_up_record(0, "a", "b", 1).dump());
    std::printf("seeded %d versions and %lld games in %.1f s\n", kVersions, static_cast<long long>(2 * kMatches),
                seconds_since(t0));
    std::fflush(stdout);
    measure(url);
    // `admin recompute` of the whole log: the first finds the seeded
    // ratings made up and rewrites every version and every match's kept
    // ratings; the second finds what the first wrote, and rewrites no match.
    auto data = std::filesystem::temp_directory_path() / "slotladder-scale-recompute";
    std::filesystem::create_directories(data);
    for (const char* which : {"rewriting every match", "finding the same numbers"}) {
      auto r0 = Clock::now();
      std::string command = "'" SLOTLADDER_BINARY "' admin recompute --data '" + data.string() + "' --db '" + url +
                            "' > /dev/null";
      if (std::system(command.c_str()) != 0) throw std::runtime_error("admin recompute failed");
      std::printf("admin recompute of %lld games, %s: %.1f s (target <= 10 s)\n", static_cast<long long>(2 * kMatches),
                  which, seconds_since(r0));
      std::fflush(stdout);
    }
    std::filesystem::remove_all(data);
    if (!pages.empty()) {
      auto data = std::filesystem::temp_directory_path() / "slotladder-scale-pages";
      std::filesystem::remove_all(data);
      std::string command = "python3 '" + pages + "' '" SLOTLADDER_BINARY "' - --db '" + url +
                            "' --bot bot0 --runs 7 --data '" + data.string() + "'";
      int status = std::system(command.c_str());
      std::filesystem::remove_all(data);
      if (status != 0) return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scale bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
