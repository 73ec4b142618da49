// A worker (the real `slotladder worker`) killed outright in the middle of a
// game: its games end with it, its lease runs out on the server's clock, the
// match goes back to the queue, another worker plays it, and it is rated
// once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "arena/store/run_json.h"
#include "ladder/db/database.h"
#include "server/ladder_process.h"
#include "support/fault_ladder.h"
#include "versions/archive_builder.h"

namespace slotladder::testing {
namespace {

using Clock = std::chrono::steady_clock;
using slotarena::Json;

std::string player(const std::string& name) {
  std::ifstream in(std::string(SLOTLADDER_PLAYERS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Submits a version; its sha.
std::string submit(httplib::Client& client, const std::string& bot, const std::string& cmd, const std::string& file,
                   const std::string& bytes) {
  httplib::MultipartFormDataItems form{{"bot", bot, "", ""}, {"cmd", cmd, "", ""}, {"file", bytes, file, ""}};
  auto res = client.Post("/api/versions", form);
  if (!res || res->status / 100 != 2) throw std::runtime_error("cannot submit " + bot);
  return Json::parse(res->body).at("version").get<std::string>();
}

// The match's row as the queue shows it (queued or leased), or null.
Json queued(httplib::Client& admin, std::int64_t match) {
  auto res = admin.Get("/api/admin/queue");
  if (!res || res->status != 200) return nullptr;
  auto queue = Json::parse(res->body);  // a named whole: a range-for over a temporary's member dangles
  for (const auto& m : queue.at("matches"))
    if (m.at("match") == match) return m;
  return nullptr;
}

template <class Test>
bool wait_until(double seconds, Test test) {
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (!test()) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

TEST(WorkerKill, TheLeaseRunsOutAndAnotherWorkerPlaysTheMatchRatedOnce) {
  constexpr double kLease = 3;
  FaultLadder ladder("sqlite");
  auto admin_token = ladder.token("admin", "root");
  auto author = ladder.token("author", "alice");
  auto worker = ladder.token("worker", "fleet");
  LadderProcess server(ladder.data(), ladder.serve_words({"--workers", "0", "--lease-seconds", "3", "--queue-target", "2"}));
  std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  httplib::Client authoring(url), admin(url);
  authoring.set_bearer_token_auth(author.c_str());
  admin.set_bearer_token_auth(admin_token.c_str());
  // A player that takes a while to start, so that a game lasts long enough
  // to be cut in the middle.
  auto slow = make_archive(Format::tar, {{"winner", player("winner"), AE_IFREG, 0755},
                                         {"slow.sh", "#!/bin/sh\nsleep 1.5\nexec ./winner \"$@\"\n", AE_IFREG, 0755}});
  submit(authoring, "slow", "./slow.sh", "slow.tar", slow);
  submit(authoring, "idle", "./idle", "idle", player("idle"));

  auto first = std::make_unique<WorkerProcess>(url, worker, "first");
  std::int64_t match = 0;
  ASSERT_TRUE(wait_until(120, [&] {
    auto res = admin.Get("/api/admin/queue");
    if (!res || res->status != 200) return false;
    auto queue = Json::parse(res->body);  // a named whole: a range-for over a temporary's member dangles
    for (const auto& m : queue.at("matches"))
      if (m.at("kind") == "rated" && m.at("state") == "leased" && m.at("worker") == "first")
        match = m.at("match").get<std::int64_t>();
    return match != 0 && !first->game_processes().empty();
  })) << "the first worker never played a rated match: " << first->log() << "\nqueue: "
         << admin.Get("/api/admin/queue")->body << "\nversions: " << admin.Get("/api/leaderboard")->body;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_FALSE(first->game_processes().empty()) << "the game ended before the worker could be killed in it";
  auto leased = queued(admin, match);
  ASSERT_EQ(leased.value("state", ""), "leased");
  auto killed = Clock::now();
  first->kill_now();

  // Its game processes and sandboxes go with it.
  EXPECT_TRUE(wait_until(10, [&] { return first->game_processes().empty(); }))
      << first->game_processes().size() << " processes of the killed worker's games are still running";
  // The lease runs out by the server's clock, not before its deadline.
  ASSERT_TRUE(wait_until(30, [&] { return queued(admin, match).value("state", "") == "queued"; }))
      << "match " << match << " never went back to the queue";
  double waited = std::chrono::duration<double>(Clock::now() - killed).count();
  EXPECT_LT(waited, kLease + 5) << "the lease outlived its deadline by far";

  WorkerProcess second(url, worker, "second");
  auto db = open_database(ladder.database_url());
  ASSERT_TRUE(wait_until(120, [&] {
    return db->query("SELECT state FROM matches WHERE id = $1", {match})[0].text(0) == "done";
  })) << "the second worker never played match " << match << ": " << second.log();
  EXPECT_EQ(second.stop(), 0) << second.log();
  EXPECT_EQ(server.stop(), 0);

  auto row = db->query("SELECT attempts, worker, log_seq FROM matches WHERE id = $1", {match});
  EXPECT_EQ(row[0].integer(0), 2) << "leased once by each worker";
  EXPECT_EQ(row[0].text(1), "second");
  EXPECT_TRUE(row[0][2].has_value());
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM games WHERE match_id = $1", {match})[0].integer(0), 2);
  db.reset();
  for (const auto& line : audit_ladder(ladder, {})) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace slotladder::testing
