// Workers whose clocks are an hour off, one ahead and one behind (the real
// `slotladder worker` under faketime): leases are timed by the server's
// clock alone, so their matches are leased for the server's lease length,
// kept alive by their heartbeats though each lasts longer than a lease, and
// their results are taken, each once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <glob.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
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

using slotarena::Json;

std::string player(const std::string& name) {
  std::ifstream in(std::string(SLOTLADDER_PLAYERS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

double unix_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Debian's faketime library (its multithreaded build), installed by the
// repository's list when missing. It is preloaded straight into the worker:
// the faketime program would run the worker as its child, and a SIGTERM
// sent to it would leave the worker running.
std::string faketime_library() {
  auto found = [] {
    glob_t g{};
    std::string path;
    if (::glob("/usr/lib/*/faketime/libfaketimeMT.so.1", 0, nullptr, &g) == 0 && g.gl_pathc > 0) path = g.gl_pathv[0];
    ::globfree(&g);
    return path;
  };
  if (found().empty())
    std::system((std::string("bash -c 'source \"") + SLOTLADDER_DEPS_SCRIPT + "\"' >/dev/null 2>&1").c_str());
  auto path = found();
  if (path.empty()) throw std::runtime_error("faketime is not installed, and scripts/deps could not install it");
  return path;
}

// A wrapper that starts a program with its clock `offset` off ("+1h").
// Under the sanitizers' build the preloaded faketime library comes before
// ASan's runtime, which ASan refuses unless told not to check.
std::vector<std::string> skewed(const std::string& library, const std::string& offset) {
  std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
  if (const char* have = std::getenv("ASAN_OPTIONS"); have && *have) asan += std::string(":") + have;
  return {"env", asan, "LD_PRELOAD=" + library, "FAKETIME=" + offset};
}

// "2026-01-01T00:00:00.000Z" as unix seconds.
double iso_seconds(const std::string& text) {
  tm t{};
  if (!strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &t)) return 0;
  return static_cast<double>(timegm(&t));
}

TEST(WorkerClock, AWorkerAnHourOffHasItsLeasesTimedByTheServer) {
  constexpr double kLease = 3;
  constexpr int kRated = 4;
  auto skew = faketime_library();
  FaultLadder ladder("sqlite");
  auto admin_token = ladder.token("admin", "root");
  auto author = ladder.token("author", "alice");
  auto worker_token = ladder.token("worker", "fleet");
  LadderProcess server(ladder.data(), ladder.serve_words({"--workers", "0", "--lease-seconds", "3", "--queue-target", "2"}));
  std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  httplib::Client authoring(url), admin(url);
  authoring.set_bearer_token_auth(author.c_str());
  admin.set_bearer_token_auth(admin_token.c_str());
  // A player slow to start: each match lasts longer than a lease, which
  // only the worker's heartbeats keep.
  auto slow = make_archive(Format::tar, {{"winner", player("winner"), AE_IFREG, 0755},
                                         {"slow.sh", "#!/bin/sh\nsleep 4\nexec ./winner \"$@\"\n", AE_IFREG, 0755}});
  for (auto [bot, cmd, file, bytes] : {std::tuple{"slow", "./slow.sh", "slow.tar", slow},
                                       std::tuple{"idle", "./idle", "idle", player("idle")}}) {
    httplib::MultipartFormDataItems form{{"bot", bot, "", ""}, {"cmd", cmd, "", ""}, {"file", bytes, file, ""}};
    auto res = authoring.Post("/api/versions", form);
    ASSERT_TRUE(res && res->status == 201) << bot;
  }

  WorkerProcess ahead(url, worker_token, "ahead", {}, skewed(skew, "+1h"));
  WorkerProcess behind(url, worker_token, "behind", {}, skewed(skew, "-1h"));
  auto db = open_database(ladder.database_url());
  auto done_rated = [&] {
    return db->query("SELECT COUNT(*) FROM matches WHERE state = 'done' AND kind = 'rated'")[0].integer(0);
  };
  // Every lease seen, while they play, ends one lease length after the
  // server last heard of it: never an hour early or late.
  int leases_seen = 0;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
  while (done_rated() < kRated && std::chrono::steady_clock::now() < until) {
    auto res = admin.Get("/api/admin/queue");
    double now = unix_now();
    ASSERT_TRUE(res && res->status == 200);
    auto queue = Json::parse(res->body);  // a named whole: a range-for over a temporary's member dangles
    for (const auto& m : queue.at("matches")) {
      if (m.at("state") != "leased") continue;
      ++leases_seen;
      double left = m.at("lease_deadline").get<double>() - now;
      EXPECT_GT(left, -1) << "match " << m.at("match") << " is leased past its deadline";
      EXPECT_LE(left, kLease + 0.5) << "match " << m.at("match") << " has a lease longer than the server gives";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GE(done_rated(), kRated) << "ahead: " << ahead.log() << "\nbehind: " << behind.log();
  EXPECT_EQ(ahead.stop(), 0) << ahead.log();
  EXPECT_EQ(behind.stop(), 0) << behind.log();
  EXPECT_EQ(server.stop(), 0);
  EXPECT_GT(leases_seen, 0);

  // No lease ran out or was lost: each match was leased once, by one of
  // them, and each of them played rated matches whose games' records carry
  // its own clock, an hour off the server's.
  for (const auto& log : {ahead.log(), behind.log()}) EXPECT_EQ(log.find("lease was lost"), std::string::npos) << log;
  auto rows = db->query("SELECT m.worker, m.attempts, g.record, g.played FROM matches m JOIN games g ON g.match_id = m.id "
                        "WHERE m.kind = 'rated'");
  std::map<std::string, int> games_by;
  for (const auto& row : rows) {
    EXPECT_EQ(row.integer(1), 1) << "a match leased more than once";
    auto worker = row.text(0);
    ++games_by[worker];
    double off = iso_seconds(Json::parse(row.text(2)).at("start").get<std::string>()) - row.real(3);
    double expected = worker == "ahead" ? 3600 : -3600;
    EXPECT_NEAR(off, expected, 120) << worker << "'s game record: " << row.text(2);
  }
  EXPECT_GT(games_by["ahead"], 0);
  EXPECT_GT(games_by["behind"], 0);
  db.reset();
  for (const auto& line : audit_ladder(ladder, {})) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace slotladder::testing
