// The network between a worker (the real `slotladder worker`) and the
// server drops in the middle of a result upload, and once more after the
// server has answered but before the worker read the answer: the worker
// sends the result again, and each result counts once.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "ladder/db/database.h"
#include "server/ladder_process.h"
#include "support/fault_ladder.h"
#include "support/tcp_proxy.h"

namespace slotladder::testing {
namespace {

std::string player(const std::string& name) {
  std::ifstream in(std::string(SLOTLADDER_PLAYERS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(NetworkDrop, AResultCutOnTheWayIsSentAgainAndCountsOnce) {
  constexpr int kMatches = 4;  // two validations, then two rated matches
  FaultLadder ladder("sqlite");
  auto author = ladder.token("author", "alice");
  auto worker_token = ladder.token("worker", "fleet");
  LadderProcess server(ladder.data(), ladder.serve_words({"--workers", "0", "--queue-target", "2"}));
  std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  httplib::Client authoring(url);
  authoring.set_bearer_token_auth(author.c_str());
  for (std::string name : {"winner", "idle"}) {
    httplib::MultipartFormDataItems form{{"bot", name, "", ""}, {"cmd", "./" + name, "", ""},
                                         {"file", player(name), name, ""}};
    auto res = authoring.Post("/api/versions", form);
    ASSERT_TRUE(res && res->status == 201) << name;
  }

  TcpProxy proxy(server.port());
  // The first rated result is cut halfway through its body; the next one
  // (which may be its own second try) reaches the server, whose answer is
  // lost.
  proxy.cut_next_upload_midway();
  WorkerProcess worker("http://127.0.0.1:" + std::to_string(proxy.port()), worker_token, "cut-off",
                       {"--max-matches", std::to_string(kMatches)});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (proxy.cuts() < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  proxy.drop_next_answer();
  EXPECT_EQ(worker.wait(120), 0) << worker.log();
  EXPECT_EQ(proxy.cuts(), 2) << worker.log();
  // Four results, and a second try for each of the two cut.
  EXPECT_GE(proxy.requests("POST /api/result "), kMatches + 2);
  EXPECT_NE(worker.log().find(std::to_string(kMatches) + " played"), std::string::npos) << worker.log();
  EXPECT_EQ(server.stop(), 0);

  auto db = open_database(ladder.database_url());
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM matches WHERE state = 'done'")[0].integer(0), kMatches);
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM games g JOIN matches m ON m.id = g.match_id WHERE m.kind = 'rated'")[0]
                .integer(0),
            4);
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM games WHERE replay IS NOT NULL")[0].integer(0), 4)
      << "every rated game's replay stored";
  db.reset();
  for (const auto& line : audit_ladder(ladder, {})) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace slotladder::testing
