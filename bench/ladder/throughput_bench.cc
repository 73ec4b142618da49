// The ladder's throughput over HTTP: 32 simulated workers on loopback lease
// matches from a real `slotladder serve` and report made-up results at once,
// as fast as the server takes them, on SQLite and on a real PostgreSQL
// server. Prints results per second and the lease-plus-result round trip's
// percentiles (targets: at least 1000 results/s, p99 at most 10 ms).
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "arena/store/run_json.h"
#include "ladder/worker/api_client.h"
#include "server/ladder_process.h"
#include "support/postgres_server.h"

namespace {

using namespace slotladder;
using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 32;
constexpr int kVersions = 16;
// A threshold, not an exact count: a worker tests it before leasing, so when the 4000th result is
// counted the other 31 may each still add one, up to 4031. The printed figures therefore use the
// number of samples taken.
constexpr std::int64_t kResults = 4000;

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

// Runs the whole benchmark once on a fresh data folder. `extra` goes to the server and to the
// token command alike, so that both work on the same database.
void measure(const std::string& kind, const std::vector<std::string>& extra) {
  auto data = testing::fresh_folder("bench");
  std::vector<std::string> words = {"--workers", "0", "--queue-target", "128"};
  words.insert(words.end(), extra.begin(), extra.end());
  testing::LadderProcess ladder(data, words);
  // Strips the newline that ends the command's output, because the text goes into an authorization
  // header as it is.
  auto token = [&](const std::string& role) {
    std::vector<std::string> command = {"admin", "token", "--data", data, "--role", role, "--name", "bench"};
    command.insert(command.end(), extra.begin(), extra.end());
    auto text = testing::run_ladder(command);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  };
  auto author = token("author");
  auto worker = token("worker");
  std::string url = "http://127.0.0.1:" + std::to_string(ladder.port());
  httplib::Client submit(url);
  submit.set_bearer_token_auth(author.c_str());
  // The number in the script's comment line makes each version's file different from the others.
  for (int v = 0; v < kVersions; ++v) {
    httplib::MultipartFormDataItems items = {{"bot", "bench" + std::to_string(v), "", ""},
                                             {"cmd", "./p", "", ""},
                                             {"file", "#!/bin/sh\n# " + std::to_string(v) + "\n", "p", ""}};
    auto res = submit.Post("/api/versions", items);
    if (!res || res->status / 100 != 2) throw std::runtime_error("cannot submit a version");
  }
  std::atomic<std::int64_t> done{0};
  std::mutex mutex;
  std::vector<double> round_trips;
  auto start = Clock::now();
  std::vector<std::thread> threads;
  // `w` is captured by value because the loop goes on changing it; the rest is shared by reference
  // and outlives the threads, which are joined below.
  for (int w = 0; w < kWorkers; ++w)
    threads.emplace_back([&, w] {
      ApiClientOptions o;
      o.server = url;
      o.token = worker;
      o.worker_name = "sim" + std::to_string(w);
      o.retry = {0.01, 0.1};
      ApiClient client(o);
      // Samples stay local to the thread until its loop ends, so the lock costs nothing while
      // timing.
      std::vector<double> mine;
      while (done < kResults) {
        // Taken again on each attempt, so an empty lease and its pause count in the total time but
        // not in a round trip.
        auto t0 = Clock::now();
        double retry_after = 0;
        auto lease = client.lease(retry_after);
        if (!lease) {
          client.pause(std::min(retry_after, 0.01));
          continue;
        }
        MatchReport report;
        report.match = lease->match;
        report.lease = lease->token;
        report.played = true;
        const auto& a = lease->versions.front().version;
        const auto& b = lease->versions.back().version;
        // A validation is one game of a version against itself. Other matches get two games with
        // the seats swapped, a-b then b-a, yet count as one result.
        if (lease->kind == "validation") {
          // A draw: status 0 ends no game, and the server refuses it.
          report.games = {game_record(0, a, a, 1)};
        } else {
          report.games = {game_record(0, a, b, 1), game_record(1, b, a, 1)};
        }
        client.send_result(report);
        mine.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        ++done;
      }
      std::lock_guard lock(mutex);
      round_trips.insert(round_trips.end(), mine.begin(), mine.end());
    });
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::sort(round_trips.begin(), round_trips.end());
  // Nearest rank, rounded down, on the sorted samples: with 4000 of them p99 is index 3959 (0.99 *
  // 3999 = 3959.01). The factor 1000 turns seconds into milliseconds.
  auto at = [&](double q) { return round_trips[static_cast<std::size_t>(q * (round_trips.size() - 1))] * 1000; };
  std::printf("%-10s %d workers: %lld results in %.2f s = %.0f results/s; lease+result p50 %.2f ms, p99 %.2f ms\n",
              kind.c_str(), kWorkers, static_cast<long long>(round_trips.size()), seconds,
              static_cast<double>(round_trips.size()) / seconds, at(0.5), at(0.99));
  std::fflush(stdout);
  // The server must have ended before its data folder is removed.
  ladder.stop();
  std::filesystem::remove_all(data);
}

}  // namespace

int main() {
  try {
    measure("sqlite", {});
    // Started only after the SQLite run, so that it takes no processor time from it.
    slotladder::testing::PostgresServer postgres;
    measure("postgresql", {"--db", postgres.new_database()});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "throughput bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
