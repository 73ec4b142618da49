// The server killed outright (SIGKILL) while 32 workers report, twice, and
// started again on the same data and port: every result it acknowledged is
// there exactly once, no match is half-written, the replays of accepted
// results are on disk, and the ratings are what a recompute of the match
// log gives. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <memory>

#include "server/ladder_process.h"
#include "support/fault_ladder.h"
#include "support/test_databases.h"

namespace slotladder::testing {
namespace {

class ServerKill : public ::testing::TestWithParam<std::string> {};

TEST_P(ServerKill, AcknowledgedResultsSurviveAndRatingsRecompute) {
  FaultLadder ladder(GetParam());
  auto author = ladder.token("author", "alice");
  auto worker = ladder.token("worker", "fleet");
  auto serve_words = ladder.serve_words({"--workers", "0", "--queue-target", "64"});
  auto server = std::make_unique<LadderProcess>(ladder.data(), serve_words);
  const int port = server->port();
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  submit_versions(url, author, 8);

  SimulatedWorkersOptions o;
  o.url = url;
  o.token = worker;
  o.workers = 32;
  SimulatedWorkers workers(o);
  for (int kill = 0; kill < 2; ++kill) {
    ASSERT_TRUE(workers.wait_for(workers.acknowledged() + 150, 120)) << "the workers stalled before kill " << kill;
    server->kill_now();
    server = std::make_unique<LadderProcess>(ladder.data(), serve_words, Launch{port, {}});
  }
  ASSERT_TRUE(workers.wait_for(workers.acknowledged() + 150, 120)) << "the workers stalled after the restarts";
  workers.stop();
  EXPECT_EQ(server->stop(), 0);

  auto ledger = workers.ledger();
  for (const auto& line : workers.refusals()) ADD_FAILURE() << "refused: " << line;
  for (const auto& line : audit_ladder(ladder, ledger)) ADD_FAILURE() << line;
  auto counts = count_ladder(ladder);
  EXPECT_GE(counts.done_matches, 450);
}

INSTANTIATE_TEST_SUITE_P(Databases, ServerKill, ::testing::ValuesIn(database_kinds()), DatabaseKindName());

}  // namespace
}  // namespace slotladder::testing
