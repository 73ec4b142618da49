// Real games: leased matches played by the arena's game process, each seat
// in the arena's sandbox, with the example players uploaded as versions to
// a fake ladder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <fstream>
#include <sstream>

#include "arena/store/game_record.h"
#include "ladder/versions/replay_zstd.h"
#include "ladder/versions/sha256.h"
#include "ladder/worker/worker.h"
#include "worker/fake_ladder.h"

namespace slotladder {
namespace {

using Json = nlohmann::json;
using testing::FakeLadder;
using testing::ScriptedAnswer;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Version {
  std::string sha;
  std::string cmd;
};

// Serves the file as a single-file upload.
Version upload(FakeLadder& ladder, const std::string& name, const std::string& bytes) {
  auto sha = sha256_hex(bytes);
  ladder.add_upload(sha, name, bytes);
  return {sha, "./" + name};
}

Version example(FakeLadder& ladder, const std::string& name) {
  return upload(ladder, name, read_file(std::string(SLOTLADDER_PLAYERS_DIR) + "/" + name));
}

Json lease(std::int64_t match, const std::string& kind, std::vector<Version> versions, double lease_seconds = 120) {
  Json j{{"match", match}, {"lease", "L" + std::to_string(match)}, {"deadline", 1e9},
         {"lease_seconds", lease_seconds}, {"kind", kind}, {"seed", 1234}, {"versions", Json::array()}};
  for (const auto& v : versions) j["versions"].push_back({{"version", v.sha}, {"bot", "b"}, {"cmd", v.cmd}});
  return j;
}

// The cache is where sandboxed players run from: when the tests run as root
// the sandbox runs as nobody, who must be let through to it.
struct CacheFolder {
  std::string root = [] {
    std::string p = "/tmp/ladder-worker-games-XXXXXX";
    if (!mkdtemp(p.data())) throw std::runtime_error("mkdtemp");
    chmod(p.c_str(), 0711);
    return p;
  }();
  std::string path = root + "/cache";
  ~CacheFolder() { std::filesystem::remove_all(root); }
};

WorkerOptions options(const FakeLadder& ladder, const CacheFolder& cache, std::int64_t matches) {
  WorkerOptions o;
  o.server = ladder.url();
  o.token = "sl_test";
  o.cache_dir = cache.path;
  o.game_program = SLOTLADDER_GAME_PROGRAM;
  o.max_matches = matches;
  o.retry_first = 0.02;
  o.retry_max = 0.2;
  return o;
}

// Runs the worker, stopped after `seconds` should a match never come back.
WorkerOutcome run_for_at_most(WorkerOptions o, double seconds = 120) {
  std::atomic<bool> stop{false};
  o.stop = &stop;
  auto outcome = std::async(std::launch::async, [&] { return run_worker(o); });
  if (outcome.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
    stop = true;
    ADD_FAILURE() << "the worker did not finish its matches within " << seconds << " s";
  }
  return outcome.get();
}

const char* kCrash = "#!/bin/sh\necho 'cannot find my opening book' >&2\nexit 3\n";

TEST(WorkerGames, RatedMatchIsTwoGamesWithSeatsSwappedAndOneSeed) {
  FakeLadder ladder;
  auto winner = example(ladder, "winner");
  auto idle = example(ladder, "idle");
  ladder.queue_lease(lease(1, "rated", {winner, idle}));
  ladder.queue_lease(lease(2, "rated", {idle, winner}));
  CacheFolder cache;
  auto o = options(ladder, cache, 2);
  o.jobs = 2;
  auto outcome = run_for_at_most(o);
  EXPECT_EQ(outcome.end, WorkerEnd::stopped) << outcome.message;
  EXPECT_EQ(outcome.played, 2);
  // Each version fetched once, however many matches it plays.
  EXPECT_EQ(ladder.downloads(), 2);
  auto results = ladder.results();
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    const auto& result = r.result;
    ASSERT_EQ(result.at("outcome"), "played") << result.dump();
    const auto& games = result.at("games");
    ASSERT_EQ(games.size(), 2u);
    bool a_first = result.at("match") == 1;
    auto a = a_first ? winner.sha : idle.sha, b = a_first ? idle.sha : winner.sha;
    EXPECT_EQ(games[0]["seat0"], a);
    EXPECT_EQ(games[0]["seat1"], b);
    EXPECT_EQ(games[1]["seat0"], b);
    EXPECT_EQ(games[1]["seat1"], a);
    for (int g = 0; g < 2; ++g) {
      EXPECT_EQ(games[g]["game"], g);
      EXPECT_EQ(games[g]["seed"], 1234);
      // The winner beats the passive idle in either seat.
      int winner_seat = games[g]["seat0"] == winner.sha ? 0 : 1;
      EXPECT_EQ(slotarena::winner_seat(games[g]["status"].get<int>()), winner_seat) << games[g].dump();
      auto lines = decompress_replay(r.files.at("replay" + std::to_string(g)), 64 << 20);
      ASSERT_FALSE(lines.empty());
      EXPECT_NO_THROW(Json::parse(lines.substr(0, lines.find('\n'))));
    }
  }
}

// A validation match is the version's check game against itself; a version
// that fails it is the author's to fix, so its standard error comes along.
TEST(WorkerGames, ValidationIsTheCheckGameWithTheEndOfStandardError) {
  struct Case {
    const char* name;
    std::string file;  // an example player's name, or a script
    bool passes;
  };
  for (const auto& c : std::vector<Case>{{"winner", "winner", true}, {"crash", kCrash, false}}) {
    FakeLadder ladder;
    auto version = c.passes ? example(ladder, c.file) : upload(ladder, "crash", c.file);
    ladder.queue_lease(lease(5, "validation", {version, version}));
    CacheFolder cache;
    auto outcome = run_for_at_most(options(ladder, cache, 1));
    EXPECT_EQ(outcome.played, 1) << c.name << ": " << outcome.message;
    auto results = ladder.results();
    ASSERT_EQ(results.size(), 1u) << c.name;
    const auto& result = results[0].result;
    ASSERT_EQ(result.at("outcome"), "played") << result.dump();
    ASSERT_EQ(result.at("games").size(), 1u);
    const auto& game = result.at("games")[0];
    EXPECT_EQ(game["status"] == 0, c.passes) << game.dump();
    if (!c.passes) {
      EXPECT_NE(result.value("stderr", "").find("cannot find my opening book"), std::string::npos) << result.dump();
      EXPECT_FALSE(game["players"][0]["failure"].is_null()) << game.dump();
    }
    EXPECT_TRUE(results[0].files.empty());
  }
}

// A rated game's failing seat sends the end of its standard error along,
// valid UTF-8 and small enough, escaped, for the server's cap whatever the
// player wrote; the seat that did not fail sends none.
TEST(WorkerGames, AFailingSeatsStandardErrorComesWithTheResult) {
  const std::string noisy =
      "#!/bin/sh\nyes \"$(printf '\\377\\001\\342')\" | head -c 200000 >&2\necho 'last words' >&2\nexit 3\n";
  struct Case {
    const char* name;
    std::string script;
    const char* ends_with;
  };
  for (const auto& c : std::vector<Case>{{"crash", kCrash, "cannot find my opening book\n"},
                                         {"noisy", noisy, "last words\n"}}) {
    FakeLadder ladder;
    auto crash = upload(ladder, c.name, c.script);
    auto winner = example(ladder, "winner");
    ladder.queue_lease(lease(9, "rated", {crash, winner}));
    CacheFolder cache;
    auto outcome = run_for_at_most(options(ladder, cache, 1));
    EXPECT_EQ(outcome.played, 1) << c.name << ": " << outcome.message;
    auto results = ladder.results();
    ASSERT_EQ(results.size(), 1u) << c.name;
    const auto& result = results[0].result;
    ASSERT_EQ(result.at("games").size(), 2u) << result.dump();
    ASSERT_TRUE(result.contains("seat_stderr")) << c.name;
    const auto& seats = result.at("seat_stderr");
    ASSERT_EQ(seats.size(), 2u) << seats.dump();
    for (int g = 0; g < 2; ++g) {
      int crashed = g;  // the crashing version sits in seat 0 of game 0, seat 1 of game 1
      EXPECT_FALSE(result["games"][g]["players"][crashed]["failure"].is_null()) << result["games"][g].dump();
      EXPECT_TRUE(seats[g][1 - crashed].is_null()) << c.name << " game " << g;
      ASSERT_TRUE(seats[g][crashed].is_string()) << c.name << " game " << g;
      auto text = seats[g][crashed].get<std::string>();
      EXPECT_TRUE(text.ends_with(c.ends_with)) << c.name << " game " << g;
      EXPECT_LE(Json(text).dump().size(), 64u * 1024 + 2) << c.name;
      EXPECT_LE(text.size(), 64u * 1024) << c.name;
    }
  }
}

// Heartbeats at a quarter of the lease while a game runs; a lease the
// server has given away is abandoned, its result never sent.
TEST(WorkerGames, HeartbeatsWhilePlayingAndALostLeaseIsNotReported) {
  const std::string slow = "#!/bin/sh\nsleep 1.2\nexit 3\n";
  for (bool lost : {false, true}) {
    FakeLadder ladder;
    auto version = upload(ladder, "slow", slow);
    ladder.queue_lease(lease(6, "validation", {version}, 0.4));
    if (lost) ladder.script("heartbeat", {{409, R"({"error": "the lease is no longer yours"})"}});
    CacheFolder cache;
    auto outcome = run_for_at_most(options(ladder, cache, 1));
    EXPECT_EQ(outcome.end, WorkerEnd::stopped) << outcome.message;
    if (lost) {
      EXPECT_TRUE(ladder.results().empty());
      EXPECT_EQ(outcome.played, 0);
    } else {
      EXPECT_GE(ladder.heartbeats(), 3);
      EXPECT_EQ(ladder.results().size(), 1u);
    }
  }
}

// A match slow to start (here its versions' downloads, together longer
// than its lease) keeps its lease: the heartbeats run from the lease on,
// whatever the match's own thread waits for, and the result is taken once.
TEST(WorkerGames, AMatchSlowerToStartThanItsLeaseKeepsItAndIsReportedOnce) {
  FakeLadder ladder;
  auto winner = example(ladder, "winner");
  auto idle = example(ladder, "idle");
  ladder.queue_lease(lease(11, "rated", {winner, idle}, 2));
  ladder.time_leases();
  ladder.delay_uploads(1.5);
  CacheFolder cache;
  auto o = options(ladder, cache, 1);
  std::mutex mutex;
  std::vector<std::string> lines;
  o.log = [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  auto outcome = run_for_at_most(o);
  EXPECT_EQ(outcome.played, 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(ladder.leases_run_out(), 0);
  ASSERT_EQ(ladder.results().size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(ladder.results()[0].result.at("outcome"), "played");
  EXPECT_GE(ladder.heartbeats(), 4);  // two per download at least
}

// The game process failing is this machine's failure, never a loss.
TEST(WorkerGames, GameProcessThatLeavesNoRecordIsAWorkerFailure) {
  FakeLadder ladder;
  auto winner = example(ladder, "winner");
  auto idle = example(ladder, "idle");
  ladder.queue_lease(lease(8, "rated", {winner, idle}));
  CacheFolder cache;
  auto o = options(ladder, cache, 1);
  o.game_program = "/bin/false";
  auto outcome = run_for_at_most(o);
  EXPECT_EQ(outcome.played, 0);
  EXPECT_EQ(outcome.failures, 1);
  auto results = ladder.results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].result.at("outcome"), "worker_failure");
  EXPECT_TRUE(results[0].result.at("games").empty());
  EXPECT_NE(results[0].result.at("error").get<std::string>().find("status 1"), std::string::npos)
      << results[0].result.dump();
}

}  // namespace
}  // namespace slotladder
