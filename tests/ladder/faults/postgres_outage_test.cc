// PostgreSQL stopped for 30 s under a running ladder: the server answers
// 503 with a retry hint, the workers wait as told and keep their finished
// results, and once the database is back every result is taken, once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <algorithm>
#include <future>
#include <thread>

#include "ladder/worker/api_client.h"
#include "server/ladder_process.h"
#include "support/fault_ladder.h"
#include "support/postgres_server.h"
#include "support/tcp_proxy.h"

namespace slotladder::testing {
namespace {

using slotarena::Json;

TEST(PostgresOutage, WorkersKeepTheirResultsThroughThirtySecondsAndNothingIsLost) {
  constexpr int kOutageSeconds = 30;  // as long as the issue asks
  constexpr int kWorkers = 8;
  PostgresServer postgres;
  FaultLadder ladder("postgresql", postgres.new_database());
  auto author = ladder.token("author", "alice");
  auto worker = ladder.token("worker", "fleet");
  LadderProcess server(ladder.data(), ladder.serve_words({"--workers", "0", "--queue-target", "16"}));
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  auto versions = submit_versions(url, author, 4);
  // The workers call through a proxy that counts their calls.
  TcpProxy proxy(server.port());
  SimulatedWorkersOptions o;
  o.url = "http://127.0.0.1:" + std::to_string(proxy.port());
  o.token = worker;
  o.workers = kWorkers;
  o.retry = {0.05, 1};
  SimulatedWorkers workers(o);
  ASSERT_TRUE(workers.wait_for(40, 60));

  // One more worker, this test, holds a lease whose result it finishes
  // while the database is away.
  ApiClientOptions held_options;
  held_options.server = url;
  held_options.token = worker;
  held_options.worker_name = "held";
  held_options.retry = o.retry;
  ApiClient held(held_options);
  double retry_after = 0;
  std::optional<Lease> lease;
  for (int i = 0; i < 100 && !(lease = held.lease(retry_after)); ++i) held.pause(0.05);
  ASSERT_TRUE(lease) << "nothing to lease";
  ASSERT_EQ(lease->kind, "rated");

  postgres.stop();
  auto stopped = std::chrono::steady_clock::now();
  int calls_before = proxy.requests("POST /api/");
  httplib::Client direct(url);
  direct.set_bearer_token_auth(worker.c_str());
  auto answer = direct.Post("/api/lease", R"({"worker": "probe"})", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 503) << answer->body;
  EXPECT_GT(std::atoi(answer->get_header_value("Retry-After").c_str()), 0);
  EXPECT_GT(Json::parse(answer->body).value("retry_after", 0), 0) << answer->body;

  MatchReport report = made_up_report(*lease, {2, 6});
  auto sent = std::async(std::launch::async, [&] { return held.send_result(report); });

  std::this_thread::sleep_for(std::chrono::seconds(kOutageSeconds) - (std::chrono::steady_clock::now() - stopped));
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the result was answered while the database was away";
  int calls = proxy.requests("POST /api/") - calls_before;
  postgres.start();
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the held result was never taken";
  EXPECT_EQ(sent.get(), ResultAnswer::accepted);
  auto before = workers.acknowledged();
  EXPECT_TRUE(workers.wait_for(before + 40, 60)) << "the workers did not come back with the database";
  workers.stop();
  EXPECT_EQ(server.stop(), 0);

  // Told to come back in Retry-After seconds, each worker called a handful
  // of times in the 30 s, not at its own pace of a few calls a second.
  int retry_after_seconds = std::atoi(answer->get_header_value("Retry-After").c_str());
  EXPECT_LE(calls, kWorkers * (kOutageSeconds / std::max(retry_after_seconds, 1) + 2))
      << calls << " calls reached the server while its database was away";
  for (const auto& line : workers.refusals()) ADD_FAILURE() << "refused: " << line;
  auto ledger = workers.ledger();
  SentResult mine;
  mine.games = 2;
  mine.statuses[0] = 2;
  mine.statuses[1] = 6;
  mine.accepted = 1;
  ledger[lease->match] = mine;
  for (const auto& line : audit_ladder(ladder, ledger)) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace slotladder::testing
