// The ladder's throughput over HTTP: 32 simulated workers on loopback lease
// matches from a real `slotladder serve` and report made-up results at once,
// as fast as the server takes them, on SQLite and on a real PostgreSQL
// server. Prints results per second and the lease-plus-result round trip's
// percentiles (targets: at least 1000 results/s, p99 at most 10 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "server/ladder_process.h"
#include "support/fault_ladder.h"
#include "support/postgres_server.h"

namespace {

using namespace slotladder::testing;
using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 32;
constexpr int kVersions = 16;
constexpr std::int64_t kResults = 4000;

void measure(const std::string& kind, const std::string& postgres_url = "") {
  FaultLadder data(kind, postgres_url);
  LadderProcess ladder(data.data(), data.serve_words({"--workers", "0", "--queue-target", "128"}));
  auto author = data.token("author", "bench");
  auto worker = data.token("worker", "bench");
  std::string url = "http://127.0.0.1:" + std::to_string(ladder.port());
  submit_versions(url, author, kVersions);
  SimulatedWorkersOptions o;
  o.url = url;
  o.token = worker;
  o.workers = kWorkers;
  o.replays = false;
  o.retry = {0.01, 0.1};
  o.idle_pause = 0.01;
  o.ledger = false;
  auto start = Clock::now();
  SimulatedWorkers workers(o);
  if (!workers.wait_for(kResults, 600)) throw std::runtime_error("the results did not come in 10 minutes");
  workers.stop();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (const auto& line : workers.refusals()) std::fprintf(stderr, "refused: %s\n", line.c_str());
  auto round_trips = workers.times().round_trips;
  std::sort(round_trips.begin(), round_trips.end());
  auto at = [&](double q) { return round_trips[static_cast<std::size_t>(q * (round_trips.size() - 1))] * 1000; };
  std::printf("%-10s %d workers: %lld results in %.2f s = %.0f results/s; lease+result p50 %.2f ms, p99 %.2f ms\n",
              kind.c_str(), kWorkers, static_cast<long long>(round_trips.size()), seconds,
              static_cast<double>(round_trips.size()) / seconds, at(0.5), at(0.99));
  std::fflush(stdout);
  ladder.stop();
}

}  // namespace

int main() {
  try {
    measure("sqlite");
    PostgresServer postgres;
    measure("postgresql", postgres.new_database());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "throughput bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
