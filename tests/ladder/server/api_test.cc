// The ladder's HTTP API, called over loopback on the real `slotladder
// serve`: who may call what, the queue's rules as a worker meets them, the
// size caps, and the answers' JSON. The test plays the worker's part itself,
// with game records it makes, so that each rule is shown on one match.
#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "arena/store/run_json.h"
#include "ladder/versions/replay_zstd.h"
#include "server/ladder_process.h"

namespace slotladder::testing {
namespace {

using slotarena::Json;

// One HTTP reply, flattened for the checks. Status 0 means that no reply came, so a comparison
// with a real status fails. `body` stays null unless the reply is declared as JSON; `text` holds
// the raw bytes either way, for failure messages and replays.
struct Answer {
  int status = 0;
  Json body;
  std::string text;
  std::string retry_after;
};

class LadderApi : public ::testing::Test {
 protected:
  // The tokens are written into the data folder before the server is started on it. The small
  // upload limit lets a 200 KiB body exceed it. A subclass that passes its own words replaces the
  // whole list, so it must repeat `--workers 0`.
  void start(const std::vector<std::string>& extra = {"--workers", "0", "--max-upload", "0.0625"}) {
    data_ = fresh_folder("api");
    admin_ = make_token(data_, "admin", "root");
    alice_ = make_token(data_, "author", "alice");
    bob_ = make_token(data_, "author", "bob");
    worker_ = make_token(data_, "worker", "w1");
    // If this fails, `start` returns with `ladder_` still empty and the test body is skipped, but
    // TearDown still runs.
    ASSERT_EQ(worker_.rfind("sl_", 0), 0u) << worker_;
    ladder_ = std::make_unique<LadderProcess>(data_, extra);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", ladder_->port());
    client_->set_read_timeout(30, 0);
  }
  void SetUp() override { start(); }
  // Order matters: the client goes first, then the server is stopped, and the folder is removed
  // once no process uses it. `ladder_` is empty when `start` gave up early or when a test stopped
  // the server itself. An exit code other than 0 fails the test.
  void TearDown() override {
    client_.reset();
    if (ladder_) {
      EXPECT_EQ(ladder_->stop(), 0);
    }
    std::filesystem::remove_all(data_);
  }

  static Answer answer(const httplib::Result& r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    a.text = r->body;
    a.retry_after = r->get_header_value("Retry-After");
    // The type must match exactly, so an HTML page or a replay leaves `body` null. A reply that
    // claims to be JSON but does not parse throws, which fails the test.
    if (r->get_header_value("Content-Type") == "application/json") a.body = Json::parse(r->body);
    return a;
  }
  static httplib::Headers auth(const std::string& token) {
    // No token means no Authorization header at all, which is how the tests make an anonymous
    // call.
    if (token.empty()) return {};
    return {{"Authorization", "Bearer " + token}};
  }
  Answer get(const std::string& path, const std::string& token = "") {
    return answer(client_->Get(path.c_str(), auth(token)));
  }
  Answer post(const std::string& path, const std::string& token, const std::string& body) {
    return answer(client_->Post(path.c_str(), auth(token), body, "application/json"));
  }
  // The uploaded file is named bot.sh to agree with the default command `./bot.sh`. The bytes are
  // sent as they are; nothing here checks that they would run.
  Answer submit(const std::string& token, const std::string& bot, const std::string& bytes,
                const std::string& cmd = "./bot.sh") {
    httplib::MultipartFormDataItems form{
        {"bot", bot, "", ""}, {"cmd", cmd, "", ""}, {"file", bytes, "bot.sh", "application/octet-stream"}};
    return answer(client_->Post("/api/versions", auth(token), form));
  }
  // A version of its own bytes: the hash differs with `tag`.
  std::string submitted(const std::string& token, const std::string& bot, const std::string& tag) {
    // The tag sits in a shell comment, so the bytes change while the script does the same. Reusing
    // a tag for the same bot would answer 200 instead of the 201 expected below.
    auto a = submit(token, bot, "#!/bin/sh\n# " + tag + "\nexec cat\n");
    EXPECT_EQ(a.status, 201) << a.text;
    return a.body.value("version", "");
  }

  // A game record as the arena writes it: status 2 (seat 0 wins), or the
  // seat `failed` losing by `failure`.
  static Json record(int game, int status = 2, int failed = -1, const std::string& failure = "") {
    slotarena::GameRecord r;
    r.game = game;
    r.pair = 0;
    r.seed = 7;
    r.status = status;
    r.verdict = "player 0 wins";
    r.seats[0].name = "a";
    r.seats[1].name = "b";
    if (failed == 0) r.seats[0].failure = failure;
    if (failed == 1) r.seats[1].failure = failure;
    r.host = "test";
    r.start = "2026-01-01T00:00:00Z";
    r.end = "2026-01-01T00:00:01Z";
    return slotarena::record_json(r);
  }
  static std::string result_json(const Json& lease, const std::string& outcome, Json games,
                                 const std::string& stderr_text = "") {
    Json j{{"match", lease["match"]}, {"lease", lease["lease"]}, {"outcome", outcome}, {"games", std::move(games)}};
    if (!stderr_text.empty()) j["stderr"] = stderr_text;
    if (outcome == "worker_failure") j["error"] = "the sandbox would not start";
    return j.dump();
  }
  Answer send_result(const std::string& body, const std::string& replay0 = "") {
    httplib::MultipartFormDataItems form{{"result", body, "", "application/json"}};
    if (!replay0.empty()) form.push_back({"replay0", replay0, "replay0.jsonl.zst", "application/zstd"});
    return answer(client_->Post("/api/result", auth(worker_), form));
  }
  // Leases until a match of `kind` comes (the matchmaker fills the queue
  // about once a second); fails the test after 30 s.
  Json lease_kind(const std::string& kind) {
    for (int i = 0; i < 300; ++i) {
      auto a = post("/api/lease", worker_, R"({"worker": "w1"})");
      EXPECT_EQ(a.status, 200) << a.text;
      if (a.body["match"].is_number() && a.body["kind"] == kind) return a.body;
      if (a.body["match"].is_number()) {
        ADD_FAILURE() << "expected a " << kind << " match, leased " << a.text;
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no " << kind << " match was queued";
    return {};
  }
  // Submits and validates a version: it becomes active.
  std::string active_version(const std::string& token, const std::string& bot, const std::string& tag) {
    auto sha = submitted(token, bot, tag);
    auto lease = lease_kind("validation");
    EXPECT_EQ(lease["versions"][0]["version"], sha);
    EXPECT_EQ(send_result(result_json(lease, "played", Json::array({record(0)}))).status, 200);
    EXPECT_EQ(get("/api/versions/" + sha).body["state"], "active");
    return sha;
  }

  // The four names after `data_` hold bearer tokens, not user names. There are two authors so that
  // ownership can be tested from both sides.
  std::string data_, admin_, alice_, bob_, worker_;
  std::unique_ptr<LadderProcess> ladder_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(LadderApi, HealthNamesTheDatabase) {
  auto a = get("/api/health");
  EXPECT_EQ(a.status, 200);
  // The whole object is compared, so an extra field would fail too. `start` names no database,
  // which makes this sqlite.
  EXPECT_EQ(a.body, (Json{{"ok", true}, {"db", "sqlite"}}));
}

TEST_F(LadderApi, EachCallTakesOnlyItsRoles) {
  std::string sha(64, 'a');
  struct Route {
    const char* method;
    std::string path;
    std::vector<std::string> allowed;  // besides admin; empty: admin only; "*": public read
  };
  const Route routes[] = {
      {"POST", "/api/versions", {"author"}},
      {"POST", "/api/versions/" + sha + "/retire", {"author"}},
      {"GET", "/api/versions/" + sha + "/upload", {"worker"}},
      {"POST", "/api/lease", {"worker"}},
      {"POST", "/api/heartbeat", {"worker"}},
      {"POST", "/api/result", {"worker"}},
      {"GET", "/api/admin/queue", {}},
      {"GET", "/api/admin/workers", {}},
      {"POST", "/api/admin/tokens", {}},
      {"GET", "/api/admin/tokens", {}},
      {"POST", "/api/admin/tokens/" + sha + "/revoke", {}},
      {"POST", "/api/admin/freeze", {}},
      {"POST", "/api/admin/unfreeze", {}},
      {"POST", "/api/admin/recompute", {}},
      {"POST", "/api/admin/refit", {}},
  };
  const std::pair<const char*, std::string> callers[] = {{"author", alice_}, {"worker", worker_}};
  for (const auto& r : routes) {
    auto call = [&](const std::string& token) {
      return std::string(r.method) == "GET" ? get(r.path, token) : post(r.path, token, "{}");
    };
    auto none = call("");
    EXPECT_EQ(none.status, 401) << r.method << " " << r.path << " without a token: " << none.text;
    EXPECT_TRUE(none.body.contains("error")) << none.text;
    EXPECT_EQ(call("sl_" + std::string(64, '0')).status, 401) << r.path << " with an unknown token";
    for (const auto& [role, token] : callers) {
      bool allowed = std::find(r.allowed.begin(), r.allowed.end(), role) != r.allowed.end();
      auto a = call(token);
      if (allowed)
        EXPECT_NE(a.status, 403) << r.method << " " << r.path << " as " << role << ": " << a.text;
      else
        EXPECT_EQ(a.status, 403) << r.method << " " << r.path << " as " << role << ": " << a.text;
    }
    EXPECT_NE(call(admin_).status, 403) << r.path << " as admin";
    EXPECT_NE(call(admin_).status, 401) << r.path << " as admin";
  }
}

TEST_F(LadderApi, AWorkerTokenCannotSubmit) {
  auto a = submit(worker_, "sneaky", "#!/bin/sh\nexec cat\n");
  EXPECT_EQ(a.status, 403) << a.text;
  // The refusal has to name the role that is needed, not just say no.
  EXPECT_NE(a.body["error"].get<std::string>().find("author"), std::string::npos) << a.text;
  EXPECT_EQ(get("/api/leaderboard").body["versions"].size(), 0u);
}

TEST_F(LadderApi, AnAuthorCannotRetireAnothersVersion) {
  auto sha = submitted(alice_, "alpha", "1");
  auto by_bob = post("/api/versions/" + sha + "/retire", bob_, "");
  EXPECT_EQ(by_bob.status, 403) << by_bob.text;
  // The refused call must leave the state alone. Alice's own call below also shows that a version
  // can be retired while its check match is still waiting.
  EXPECT_EQ(get("/api/versions/" + sha).body["state"], "validating");
  auto by_alice = post("/api/versions/" + sha + "/retire", alice_, "");
  EXPECT_EQ(by_alice.status, 200) << by_alice.text;
  EXPECT_EQ(by_alice.body["state"], "retired");
}

// Submitting is repeatable: new bytes answer 201, and the same bytes for the same bot answer 200
// with the same version. Bob's attempt uses different bytes, so its 403 comes from the bot's name
// and not from a duplicate.
TEST_F(LadderApi, SubmissionsAnswerTheirVersionAndRefuseWhatIsWrong) {
  auto first = submit(alice_, "alpha", "#!/bin/sh\nexec cat\n");
  EXPECT_EQ(first.status, 201) << first.text;
  EXPECT_EQ(first.body["state"], "validating");
  EXPECT_EQ(first.body["version"].get<std::string>().size(), 64u);
  auto again = submit(alice_, "alpha", "#!/bin/sh\nexec cat\n");
  EXPECT_EQ(again.status, 200) << again.text;
  EXPECT_EQ(again.body["version"], first.body["version"]);
  // A bot belongs to the author who named it first.
  EXPECT_EQ(submit(bob_, "alpha", "#!/bin/sh\n# bob\n").status, 403);
  struct Case {
    const char* what;
    std::string bot, cmd;
  };
  // Each row spoils one field and keeps the others valid, so the 400 can be traced to that field.
  // The line break matters because the rest of the command would otherwise be a second line.
  const Case refused[] = {{"a bot name with a slash", "a/b", "./bot.sh"},
                          {"an empty bot name", "", "./bot.sh"},
                          {"a command with a line break", "beta", "./bot.sh\nrm -rf /"},
                          {"an empty command", "beta", ""}};
  for (const auto& c : refused) {
    auto a = submit(alice_, c.bot, "#!/bin/sh\n# x\n", c.cmd);
    EXPECT_EQ(a.status, 400) << c.what << ": " << a.text;
    EXPECT_FALSE(a.body.value("error", "").empty()) << c.what;
  }
}

TEST_F(LadderApi, CapsAnswer413BeforeTheBodyIsKept) {
  // 200 KiB is above the limit given in `start`. The JSON call below has a cap as well: its 100
  // KiB name is well-formed JSON, so the refusal is about size and not syntax.
  auto big = submit(alice_, "big", std::string(200 * 1024, 'x'));
  EXPECT_EQ(big.status, 413) << big.text;
  EXPECT_FALSE(big.body.value("error", "").empty()) << big.text;
  auto json = post("/api/lease", worker_, R"({"worker": ")" + std::string(100 * 1024, 'w') + "\"}");
  EXPECT_EQ(json.status, 413) << json.text;
  // The same client asks again, to show that the server still answers after refusing two bodies.
  EXPECT_EQ(get("/api/health").status, 200);
}

TEST_F(LadderApi, ASecondResultIsIgnored) {
  auto sha = submitted(alice_, "alpha", "1");
  auto lease = lease_kind("validation");
  auto body = result_json(lease, "played", Json::array({record(0)}));
  auto first = send_result(body);
  EXPECT_EQ(first.status, 200) << first.text;
  EXPECT_EQ(first.body, (Json{{"accepted", true}}));
  // A worker that missed the first answer may send its result again. The repeat gets 200, not an
  // error, but is marked as a duplicate, and the checks below find one stored game rather than
  // two.
  auto second = send_result(body);
  EXPECT_EQ(second.status, 200) << second.text;
  EXPECT_EQ(second.body, (Json{{"accepted", false}, {"duplicate", true}}));
  EXPECT_EQ(get("/api/games?version=" + sha).body["games"].size(), 1u);
  EXPECT_EQ(get("/api/versions/" + sha).body["state"], "active");
}

TEST_F(LadderApi, AWorkerFailureIsNeverRated) {
  auto a = active_version(alice_, "alpha", "1");
  auto b = active_version(bob_, "beta", "2");
  auto lease = lease_kind("rated");
  auto failed = send_result(result_json(lease, "worker_failure", Json::array()));
  EXPECT_EQ(failed.status, 200) << failed.text;
  for (const auto& sha : {a, b}) {
    // Both versions have played a check game by now, yet `games` is 0: check games are not rated,
    // and neither is a match the worker could not run. The rating is still the starting 1500.
    auto v = get("/api/versions/" + sha).body;
    EXPECT_EQ(v["games"], 0) << v;
    EXPECT_EQ(v["rating"], 1500.0) << v;
  }
  // Back in the queue: the same match is leased again, under a new lease.
  bool again = false;
  // Two active versions can have other rated matches queued ahead of this one, so up to 20 are
  // leased until the failed match turns up.
  for (int i = 0; i < 20 && !again; ++i) {
    auto next = lease_kind("rated");
    again = next["match"] == lease["match"];
    EXPECT_TRUE(again || next["lease"] != lease["lease"]);
  }
  EXPECT_TRUE(again);
}

TEST_F(LadderApi, RatedResultsMoveRatingsAndKeepReplays) {
  auto a = active_version(alice_, "alpha", "1");
  auto b = active_version(bob_, "beta", "2");
  auto lease = lease_kind("rated");
  // Only the replay of game 0 is sent. The later search for a replay link relies on this, as does
  // the byte-for-byte comparison.
  std::string lines = "{\"replay\":1}\n{\"move\":\"x\"}\n";
  auto r = send_result(result_json(lease, "played", Json::array({record(0, 2), record(1, 5)})),
                       compress_replay(lines));
  EXPECT_EQ(r.status, 200) << r.text;
  // seat_a wins both: seat 0 of game 0 (status 2) and seat 1 of game 1 (status 5).
  auto board = get("/api/leaderboard").body["versions"];
  ASSERT_EQ(board.size(), 2u) << board;
  // Each version counts the match's two games and not its check game. One match lowers the
  // deviation from its starting 350, but not far enough to end the provisional state.
  for (const auto& v : board) {
    EXPECT_EQ(v["games"], 2) << v;
    EXPECT_TRUE(v["provisional"].get<bool>()) << v;
    EXPECT_LT(v["rd"].get<double>(), 350.0) << v;
  }
  auto games = get("/api/games?version=" + a + "&limit=10").body["games"];
  ASSERT_EQ(games.size(), 3u) << games;  // its validation game and the match's two
  std::string replay_url;
  for (const auto& g : games)
    if (g["replay"].is_string()) replay_url = g["replay"];
  ASSERT_FALSE(replay_url.empty()) << games;
  auto replay = get(replay_url);
  EXPECT_EQ(replay.status, 200);
  // The replay was uploaded compressed and comes back as the original lines.
  EXPECT_EQ(replay.text, lines);
  EXPECT_EQ(get("/api/games?version=" + b + "&limit=0").status, 400);
}

// The finals: the cross table fills as their matches are played, and the
// ranking follows the finals' own games, whatever order they were named in.
TEST_F(LadderApi, FinalsShowTheirCrossTableAndRanking) {
  auto a = active_version(alice_, "alpha", "1");
  auto b = active_version(bob_, "beta", "2");
  // `b` is named first on purpose: if the ranking just followed the request, `a` could not come
  // out at rank 1 below. One pair makes one match of two games, hence the single match left.
  auto freeze = post("/api/admin/freeze", admin_, Json{{"versions", {b, a}}, {"pairs", 1}}.dump());
  ASSERT_EQ(freeze.status, 200) << freeze.text;
  auto before = get("/api/finals").body;
  EXPECT_EQ(before["frozen"], true) << before;
  EXPECT_EQ(before["matches_left"], 1) << before;
  auto order = before["cross"]["versions"];
  ASSERT_EQ(order.size(), 2u) << before;
  // The table's order is up to the server, so the indexes are looked up. If `b` comes first, `ia`
  // is 1 and `ib` is 0, and the points are read from the matching cells.
  std::size_t ia = order[0] == a ? 0 : 1, ib = 1 - ia;
  EXPECT_EQ(order[ib], b) << before;
  EXPECT_EQ(before["cross"]["games"], Json({{0, 0}, {0, 0}})) << before;

  // Rated matches for the same two versions may be queued already. `lease_kind` fails on another
  // kind, so this also expects the finals match to be handed out first.
  auto lease = lease_kind("finals");
  bool a_first = lease["versions"][0]["version"] == a;
  // a wins both games: seat 0 in the game where it sits first, seat 1 in the other.
  auto won = Json::array({record(0, a_first ? 2 : 5), record(1, a_first ? 5 : 2)});
  ASSERT_EQ(send_result(result_json(lease, "played", won)).status, 200);
  auto after = get("/api/finals").body;
  EXPECT_EQ(after["matches_left"], 0) << after;
  // Each cell counts the games between its row and its column, so the table is symmetric. Points
  // are not: the row's points against the column are 2 for `a` and 0 for `b`.
  EXPECT_EQ(after["cross"]["games"], Json({{0, 2}, {2, 0}})) << after;
  EXPECT_EQ(after["cross"]["points"][ia][ib], 2.0) << after;
  EXPECT_EQ(after["cross"]["points"][ib][ia], 0.0) << after;
  ASSERT_EQ(after["versions"].size(), 2u) << after;
  EXPECT_EQ(after["versions"][0]["version"], a) << after;
  EXPECT_EQ(after["versions"][0]["rank"], 1) << after;
  EXPECT_EQ(after["versions"][1]["rank"], 2) << after;
}

TEST_F(LadderApi, ARejectedVersionShowsItsStderr) {
  auto sha = submitted(alice_, "alpha", "1");
  auto lease = lease_kind("validation");
  // The outcome is still `played`: the worker did its job and the bot failed to start. That is
  // what rejects the version, where a `worker_failure` would put a match back in the queue.
  auto r = send_result(result_json(lease, "played", Json::array({record(0, 5, 0, "start")}),
                                   "./bot.sh: not found\n"));
  EXPECT_EQ(r.status, 200) << r.text;
  auto v = get("/api/versions/" + sha).body;
  EXPECT_EQ(v["state"], "rejected") << v;
  EXPECT_EQ(v["stderr"], "./bot.sh: not found\n") << v;
}

// A bot's page: its versions with their rating histories (ending at the
// numbers recompute finds), head-to-head from its side, recent games with
// the viewer's link, and its failures with what standard error is kept.
TEST_F(LadderApi, ABotsPageShowsHistoryHeadToHeadGamesAndFailures) {
  auto a = active_version(alice_, "alpha", "1");
  auto b = active_version(bob_, "beta", "2");
  // Two rated matches: alpha wins one game and draws one, then crashes in
  // one and loses the other on slots.
  auto first = lease_kind("rated");
  // Seats swap between the two games. If alpha is listed first it sits in seat 0 of game 0, so its
  // win is status 2; otherwise it sits in seat 1 and the win is status 5. The draw reads the same
  // from both sides.
  bool a_first = first["versions"][0]["version"] == a;
  auto won_drawn = Json::array({record(0, a_first ? 2 : 5), record(1, 1)});
  ASSERT_EQ(send_result(result_json(first, "played", won_drawn), compress_replay("{}\n")).status, 200);
  auto second = lease_kind("rated");
  // The next match may list the versions the other way round, so the side is looked up again.
  // Either way alpha loses both: it crashes in the game where it has seat 0, and beta wins from
  // seat 0 in the other.
  a_first = second["versions"][0]["version"] == a;
  // alpha's seat: 0 in game 0 when it is seat_a, else in game 1.
  auto lost = Json::array({a_first ? record(0, 7, 0, "crash") : record(0, 2),
                           a_first ? record(1, 2) : record(1, 7, 0, "crash")});
  ASSERT_EQ(send_result(result_json(second, "played", lost)).status, 200);
  // A third version of alpha that does not start.
  auto rejected = submitted(alice_, "alpha", "3");
  // Two active versions may have rated matches waiting, so this also expects a new version's check
  // to be handed out before them.
  auto check = lease_kind("validation");
  ASSERT_EQ(send_result(result_json(check, "played", Json::array({record(0, 5, 0, "start")}), "no such file\n")).status,
            200);

  auto page = get("/api/bots/alpha");
  ASSERT_EQ(page.status, 200) << page.text;
  const Json& bot = page.body;
  EXPECT_EQ(bot["author"], "alice");
  ASSERT_EQ(bot["versions"].size(), 2u) << bot;
  EXPECT_EQ(bot["versions"][0]["version"], a);
  EXPECT_EQ(bot["versions"][1]["state"], "rejected");
  // A rejected version was never rated, so its history is empty rather than holding a starting
  // point.
  EXPECT_EQ(bot["versions"][1]["history"], Json::array());
  const Json& history = bot["versions"][0]["history"];
  // Three points: the start with 0 games, then one after each match of two games, ending at 4.
  // Points are added per match, not per game.
  ASSERT_EQ(history.size(), 3u) << history;
  EXPECT_EQ(history[0]["games"], 0);
  EXPECT_EQ(history[2]["games"], 4);
  // Recompute works the ratings out again, and the results are compared as doubles with no
  // tolerance: the last point of the history must equal them exactly.
  auto recomputed = post("/api/admin/recompute", admin_, "{}").body["versions"];
  for (const auto& row : recomputed)
    if (row["version"] == a) {
      EXPECT_EQ(history[2]["rating"].get<double>(), row["rating"].get<double>());
      EXPECT_EQ(history[2]["rd"].get<double>(), row["rd"].get<double>());
    }

  // Both matches were against the same version, so they share one row, counted from alpha's side:
  // 1 win, 1 draw and 2 losses make the four games.
  ASSERT_EQ(bot["head_to_head"].size(), 1u) << bot;
  const Json& h = bot["head_to_head"][0];
  EXPECT_EQ(h["version"], a);
  EXPECT_EQ(h["opponent"], b);
  EXPECT_EQ(h["opponent_bot"], "beta");
  EXPECT_EQ(h["wins"], 1);
  EXPECT_EQ(h["draws"], 1);
  EXPECT_EQ(h["losses"], 2);

  // Newest first: the rejected check game, the four rated games, the
  // version's own check game.
  ASSERT_EQ(bot["recent"].size(), 6u) << bot["recent"];
  // A viewer link is given where a replay is kept. One replay was sent, with the first match, so
  // exactly one of the six games has a link, built from that game's own id.
  int with_viewer = 0;
  for (const auto& g : bot["recent"])
    if (g["viewer"].is_string()) {
      ++with_viewer;
      std::string viewer = "/games/";
      viewer += std::to_string(g["game"].get<int>());
      EXPECT_EQ(g["viewer"], viewer + "/viewer");
    }
  EXPECT_EQ(with_viewer, 1);

  // Failures come newest first. The check's stderr was sent with its result; the crash was
  // reported without any, so its field is null rather than an empty string.
  ASSERT_EQ(bot["failures"].size(), 2u) << bot["failures"];
  EXPECT_EQ(bot["failures"][0]["version"], rejected);
  EXPECT_EQ(bot["failures"][0]["kind"], "start");
  EXPECT_EQ(bot["failures"][0]["stderr"], "no such file\n");
  EXPECT_EQ(bot["failures"][1]["version"], a);
  EXPECT_EQ(bot["failures"][1]["kind"], "crash");
  EXPECT_TRUE(bot["failures"][1]["stderr"].is_null());

  // An unknown name, one with markup characters and one of 300 characters get the same 404, so the
  // last two are not treated as a different kind of error.
  EXPECT_EQ(get("/api/bots/nobody").status, 404);
  EXPECT_EQ(get("/api/bots/%3Cimg%3E").status, 404);
  EXPECT_EQ(get("/api/bots/" + std::string(300, 'x')).status, 404);
}

// A rated game's failing seat: the end of its standard error, as the worker
// sent it, is kept with the game and served beside the failure, exactly as
// written (markup and all: the page shows it as text).
TEST_F(LadderApi, AFailingSeatsStderrIsServedWithItsFailure) {
  auto a = active_version(alice_, "alpha", "1");
  active_version(bob_, "beta", "2");
  auto lease = lease_kind("rated");
  bool a_first = lease["versions"][0]["version"] == a;
  // The crash is put in seat 0 of the game where alpha sits there: game 0 if it is listed first,
  // game 1 if not. The other record stays a win for seat 0, which is beta.
  int game = a_first ? 0 : 1;  // the game where alpha sits in seat 0
  const std::string text = "<b>segfault</b> at 0x0 \xE2\x9C\x97\n";
  Json games = Json::array({record(0, 2), record(1, 2)});
  games[game] = record(game, 7, 0, "crash");
  // Indexed by game, then by seat, with null where a seat has nothing to report. The outer list
  // needs one entry per game; the short body below has one entry for two games and is refused.
  Json seats = Json::array({Json::array({nullptr, nullptr}), Json::array({nullptr, nullptr})});
  seats[game][0] = text;
  auto body = Json::parse(result_json(lease, "played", games));
  body["seat_stderr"] = seats;
  ASSERT_EQ(send_result(body.dump()).status, 200);
  // Seats whose stderr does not fit one game each are refused.
  auto next = lease_kind("rated");
  auto short_body = Json::parse(result_json(next, "played", Json::array({record(0, 2), record(1, 2)})));
  short_body["seat_stderr"] = Json::array({Json::array({nullptr, "x"})});
  EXPECT_EQ(send_result(short_body.dump()).status, 400);

  auto page = get("/api/bots/alpha");
  ASSERT_EQ(page.status, 200) << page.text;
  ASSERT_EQ(page.body["failures"].size(), 1u) << page.body["failures"];
  EXPECT_EQ(page.body["failures"][0]["kind"], "crash");
  EXPECT_EQ(page.body["failures"][0]["version"], a);
  EXPECT_EQ(page.body["failures"][0]["stderr"], text);
  // The winner's stderr is no failure's: beta's page lists none.
  EXPECT_TRUE(get("/api/bots/beta").body["failures"].empty());
}

// The admin's view of the fleet: each worker's last call and its pace over
// the last minutes, and the queue by state and kind with its seats' bots.
TEST_F(LadderApi, AdminSeesWorkersPaceAndTheQueue) {
  active_version(alice_, "alpha", "1");
  active_version(bob_, "beta", "2");
  auto lease = lease_kind("rated");
  ASSERT_EQ(send_result(result_json(lease, "played", Json::array({record(0), record(1)}))).status, 200);
  auto workers = get("/api/admin/workers", admin_).body;
  ASSERT_EQ(workers["workers"].size(), 1u) << workers;
  const Json& w = workers["workers"][0];
  EXPECT_EQ(w["name"], "w1");
  EXPECT_EQ(w["recent_games"], 4) << w;  // two check games and the match's two
  // The pace is worked out from the window the server itself reports, so the test does not fix its
  // length. A window of 600 seconds, for example, would give 4 / 10 = 0.4 games a minute.
  EXPECT_DOUBLE_EQ(w["games_per_minute"].get<double>(), 4 / (workers["window_seconds"].get<double>() / 60)) << w;
  EXPECT_LE(w["last_seen"].get<double>(), workers["now"].get<double>());

  // This lease is left open so that the queue has a leased match to show. The earlier match is
  // finished, which is why the count below is exactly 1.
  auto next = lease_kind("rated");
  auto queue = get("/api/admin/queue", admin_).body;
  EXPECT_EQ(queue["counts"]["leased"]["rated"], 1) << queue;
  bool found = false;
  for (const auto& m : queue["matches"])
    if (m["match"] == next["match"]) {
      found = true;
      EXPECT_EQ(m["state"], "leased");
      EXPECT_TRUE(m["bot_a"] == "alpha" || m["bot_a"] == "beta") << m;
      // Both times come from the server's answer, so the test's own clock plays no part.
      // `last_seen` above is compared with the server's `now` in the same way.
      EXPECT_GT(m["lease_deadline"].get<double>(), queue["now"].get<double>());
    }
  EXPECT_TRUE(found) << queue;
  EXPECT_EQ(get("/api/admin/workers", alice_).status, 403);
}

// The admin's list of tokens names each one's role, name, age and last use,
// never the token; a revoked token is refused on its very next call.
TEST_F(LadderApi, AdminListsTokensAndARevokedOneIsRefusedAtOnce) {
  ASSERT_EQ(get("/api/leaderboard", alice_).status, 200);  // alice's token used once
  auto listed = get("/api/admin/tokens", admin_);
  ASSERT_EQ(listed.status, 200) << listed.text;
  for (const auto& secret : {admin_, alice_, bob_, worker_})
    EXPECT_EQ(listed.text.find(secret.substr(3)), std::string::npos) << "a token's secret is listed: " << listed.text;
  std::map<std::string, Json> by_name;
  for (const auto& t : listed.body["tokens"]) by_name[t["name"].get<std::string>()] = t;
  ASSERT_EQ(by_name.size(), 4u) << listed.text;
  EXPECT_EQ(by_name["root"]["role"], "admin");
  EXPECT_EQ(by_name["w1"]["role"], "worker");
  EXPECT_EQ(by_name["alice"]["revoked"], false);
  EXPECT_TRUE(by_name["alice"]["last_used"].is_number()) << by_name["alice"];
  EXPECT_LE(by_name["alice"]["last_used"].get<double>(), listed.body["now"].get<double>());
  EXPECT_TRUE(by_name["bob"]["last_used"].is_null()) << by_name["bob"];
  EXPECT_GT(by_name["bob"]["created"].get<double>(), 0);

  const std::string id = by_name["alice"]["id"];
  auto revoked = post("/api/admin/tokens/" + id + "/revoke", admin_, "");
  ASSERT_EQ(revoked.status, 200) << revoked.text;
  EXPECT_EQ(revoked.body["revoked"], true);
  EXPECT_EQ(revoked.body["name"], "alice");
  EXPECT_EQ(get("/api/leaderboard", alice_).status, 401);
  EXPECT_EQ(submit(alice_, "alpha", "#!/bin/sh\nexec cat\n").status, 401);
  EXPECT_EQ(submit(bob_, "beta", "#!/bin/sh\nexec cat\n").status, 201) << "another token goes on working";
  EXPECT_EQ(post("/api/admin/tokens/" + id + "/revoke", admin_, "").status, 200) << "revoking again changes nothing";
  auto after = get("/api/admin/tokens", admin_);  // kept: the loop reads into it
  for (const auto& t : after.body["tokens"]) EXPECT_EQ(t["revoked"], t["name"] == "alice") << t;
  EXPECT_EQ(post("/api/admin/tokens/" + std::string(64, 'f') + "/revoke", admin_, "").status, 404);
  EXPECT_EQ(post("/api/admin/tokens/not-an-id/revoke", admin_, "").status, 404);
}

TEST_F(LadderApi, ErrorsAreJsonThatSaysWhatToDo) {
  struct Case {
    const char* method;
    std::string path;
    std::string body;
    int status;
  };
  // Unreadable input answers 400: an out-of-range limit, cut-off JSON, a missing field. A
  // well-formed request for something that does not exist answers 404, and so does a version path
  // that is not a hash. The worker's token is used throughout, so no row stops at the role check.
  const Case cases[] = {
      {"GET", "/api/nothing", "", 404},
      {"GET", "/api/versions/not-a-hash", "", 404},
      {"GET", "/api/versions/" + std::string(64, 'f'), "", 404},
      {"GET", "/api/games/0/replay", "", 404},
      {"GET", "/api/games?limit=5000", "", 400},
      {"POST", "/api/lease", "{\"worker\": ", 400},
      {"POST", "/api/heartbeat", R"({"match": 1})", 400},
      {"POST", "/api/heartbeat", R"({"match": 99, "lease": "nope"})", 404},
  };
  for (const auto& c : cases) {
    auto a = std::string(c.method) == "GET" ? get(c.path, worker_) : post(c.path, worker_, c.body);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.path << ": " << a.text;
    EXPECT_FALSE(a.body.value("error", "").empty()) << c.method << " " << c.path << ": " << a.text;
  }
}

TEST_F(LadderApi, WorkersCallingAtOnceNeverShareAMatch) {
  const int versions = 6;
  // Each version brings one check match. No result is sent in this test, so no version becomes
  // active and no rated match can join: exactly six matches are there to lease.
  for (int i = 0; i < versions; ++i) submitted(alice_, "bot" + std::to_string(i), std::to_string(i));
  const int threads = 8;
  // Sized before the threads start, and each thread writes only to its own list, so no lock is
  // needed. The lists are read after the join.
  std::vector<std::vector<std::int64_t>> leased(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      httplib::Client client("127.0.0.1", ladder_->port());
      // Eight threads asking ten times make 80 calls for six matches, so most calls find nothing
      // and the threads compete for the same few rows.
      for (int i = 0; i < 10; ++i) {
        auto r = client.Post("/api/lease", auth(worker_), R"({"worker": "w1"})", "application/json");
        // A thread that gets an error just stops. Matches missed because of it show up as a total
        // below six.
        if (!r || r->status != 200) return;
        auto j = Json::parse(r->body);
        if (j["match"].is_number()) leased[t].push_back(j["match"].get<std::int64_t>());
      }
    });
  for (auto& w : workers) w.join();
  std::set<std::int64_t> seen;
  std::size_t total = 0;
  for (const auto& list : leased) {
    total += list.size();
    seen.insert(list.begin(), list.end());
  }
  // The set drops repeats, so it is smaller than the total as soon as one match went to two
  // threads. The next check makes sure that none was left out either.
  EXPECT_EQ(seen.size(), total) << "a match was leased twice";
  EXPECT_EQ(total, static_cast<std::size_t>(versions));
}

class LadderApiShortLeases : public LadderApi {
 protected:
  void SetUp() override { start({"--workers", "0", "--lease-seconds", "1"}); }
};

TEST_F(LadderApiShortLeases, AnExpiredLeaseIsQueuedAgain) {
  submitted(alice_, "alpha", "1");
  auto first = lease_kind("validation");
  // Longer than the one-second lease, with some margin for the server to notice.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  auto beat = post("/api/heartbeat", worker_, Json{{"match", first["match"]}, {"lease", first["lease"]}}.dump());
  // A lease that did exist but has run out answers 409, unlike the made-up lease in the error
  // table, which answers 404.
  EXPECT_EQ(beat.status, 409) << beat.text;
  auto second = lease_kind("validation");
  EXPECT_EQ(second["match"], first["match"]);
  EXPECT_NE(second["lease"], first["lease"]);
  // The old lease's result arrives after the match has been leased again. It is refused with 409,
  // whereas repeating an accepted result answers 200 as a duplicate.
  auto late = send_result(result_json(first, "played", Json::array({record(0)})));
  EXPECT_EQ(late.status, 409) << late.text;
}

// Each match has one lease to get through: a version whose check fails on
// its worker, or whose lease runs out, is rejected with a message saying
// so (its author no longer waits), and the admin finds its match set aside.
class LadderApiOneLease : public LadderApi {
 protected:
  void SetUp() override { start({"--workers", "0", "--lease-seconds", "1", "--max-worker-failures", "1"}); }
};

TEST_F(LadderApiOneLease, AMatchNoWorkerGetsThroughEndsItsVersionsCheck) {
  auto failing = submitted(alice_, "alpha", "1");
  auto failed = lease_kind("validation");
  ASSERT_EQ(send_result(result_json(failed, "worker_failure", Json::array())).status, 200);
  auto lost = submitted(bob_, "beta", "2");
  auto expired = lease_kind("validation");
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  EXPECT_FALSE(post("/api/lease", worker_, R"({"worker": "w1"})").body["match"].is_number());

  for (const auto& [sha, says] : {std::pair{failing, "the sandbox would not start"}, {lost, "no result came back"}}) {
    auto v = get("/api/versions/" + sha, alice_).body;
    EXPECT_EQ(v["state"], "rejected") << v;
    EXPECT_NE(v.value("stderr", "").find(says), std::string::npos) << v;
  }
  auto queue = get("/api/admin/queue", admin_).body;
  EXPECT_EQ(queue["set_aside_count"], 2) << queue;
  ASSERT_EQ(queue["set_aside"].size(), 2u) << queue;
  EXPECT_EQ(queue["set_aside"][0]["match"], expired["match"]);
  EXPECT_EQ(queue["set_aside"][1]["match"], failed["match"]);
  EXPECT_EQ(queue["set_aside"][1]["bot_a"], "alpha");
  EXPECT_EQ(queue["set_aside"][1]["state"], "failed");
  EXPECT_TRUE(queue["matches"].empty()) << queue;
}

class LadderApiPrivate : public LadderApi {
 protected:
  void SetUp() override { start({"--workers", "0", "--private"}); }
};

TEST_F(LadderApiPrivate, ReadsNeedAToken) {
  // In private mode these reads need a token, but no special role: a worker's is enough.
  for (const char* path : {"/api/leaderboard", "/api/games", "/api/finals"}) {
    EXPECT_EQ(get(path).status, 401) << path;
    EXPECT_EQ(get(path, worker_).status, 200) << path;
  }
}

// The games page's calls: the games before a given one (its next page),
// one kind of failure with or without a version, each seat's bot by name.
TEST_F(LadderApi, GamesComeAPageAtATimeAndByFailureKind) {
  active_version(alice_, "alpha", "1");
  active_version(bob_, "beta", "2");
  auto lease = lease_kind("rated");
  // Game 1 seats seat_b first: its seat 0, seat_b, crashes.
  ASSERT_EQ(send_result(result_json(lease, "played", Json::array({record(0, 2), record(1, 5, 0, "crash")}))).status,
            200);
  // The crash is in seat 0 of game 1, where the second listed version sits. `other` played in the
  // same game without failing.
  std::string crashed = lease["versions"][1]["version"], other = lease["versions"][0]["version"];
  auto all = get("/api/games?limit=10").body["games"];
  ASSERT_EQ(all.size(), 4u) << all;  // two check games, the match's two
  auto id = [&](std::size_t i) { return std::to_string(all[i]["game"].get<std::int64_t>()); };
  // The list is newest first and `before` leaves out the game it names: after the first of four, a
  // page of two holds the second and the third. Before the oldest, the page is simply empty.
  auto next = get("/api/games?limit=2&before=" + id(0)).body["games"];
  ASSERT_EQ(next.size(), 2u) << next;
  EXPECT_EQ(next[0]["game"], all[1]["game"]);
  EXPECT_EQ(next[1]["game"], all[2]["game"]);
  EXPECT_EQ(get("/api/games?before=" + id(3)).body["games"].size(), 0u);
  auto crashes = get("/api/games?outcome=crash").body["games"];
  ASSERT_EQ(crashes.size(), 1u) << crashes;
  EXPECT_EQ(crashes[0]["failure"], "crash");
  EXPECT_EQ((std::set<std::string>{crashes[0]["bot0"], crashes[0]["bot1"]}), (std::set<std::string>{"alpha", "beta"}));
  EXPECT_EQ(get("/api/games?outcome=crash&version=" + crashed).body["games"].size(), 1u);
  // With an outcome given, the version filter asks whose failure it was, not who played: `other`
  // was in the crashed game but is not listed.
  EXPECT_EQ(get("/api/games?outcome=crash&version=" + other).body["games"].size(), 0u);
  EXPECT_EQ(get("/api/games?outcome=timeout").body["games"].size(), 0u);
  // A known failure kind with no games, such as the timeout above, gives an empty list; an unknown
  // kind or a `before` that is not a positive number gives 400.
  for (const char* bad : {"/api/games?before=x", "/api/games?before=0", "/api/games?outcome=win", "/api/games?outcome=lost"}) {
    auto a = get(bad);
    EXPECT_EQ(a.status, 400) << bad << ": " << a.text;
    EXPECT_TRUE(a.body.contains("error")) << a.text;
  }
}

// Pages following the ladder hear of each change, as many at once as the
// cap allows (16 of the 64 threads) while the rest are told to poll; the
// streams still open end when the server stops.
TEST_F(LadderApi, EventsTellOfEachChangeToAsManyPagesAsAllowed) {
  constexpr int kCap = 16;
  std::mutex mutex;
  // One string per page, filled by that page's thread and read by the test, so `mutex` guards them
  // all. `greeted` counts the pages whose first bytes have come.
  std::vector<std::string> heard(kCap);
  std::atomic<int> greeted{0};
  std::vector<std::thread> pages;
  for (int i = 0; i < kCap; ++i)
    pages.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", ladder_->port());
      // The stream may be quiet for a while; the long timeout keeps the client from dropping it
      // before the server ends it.
      c.set_read_timeout(60, 0);
      // Blocks the thread until the stream ends. Returning true asks for more data.
      c.Get("/api/events", [&](const char* data, std::size_t n) {
        std::lock_guard lock(mutex);
        if (heard[i].empty()) ++greeted;
        heard[i].append(data, n);
        return true;
      });
    });
  // Waits up to 6 seconds for the pages to connect. The refusal below needs every place taken, and
  // a page that joined after the submission could miss its event.
  for (int i = 0; i < 300 && greeted < kCap; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(greeted, kCap);
  auto refused = get("/api/events");
  EXPECT_EQ(refused.status, 503) << refused.text;
  EXPECT_FALSE(refused.retry_after.empty());
  EXPECT_NE(refused.body.value("error", "").find("poll"), std::string::npos) << refused.text;
  EXPECT_EQ(get("/api/leaderboard").status, 200);  // the API keeps its threads

  submitted(alice_, "alpha", "1");
  // Data arrives in pieces of any size, after earlier text, so each page's whole text so far is
  // searched for the event.
  auto all_heard = [&] {
    std::lock_guard lock(mutex);
    return std::all_of(heard.begin(), heard.end(),
                       [](const std::string& h) { return h.find("event: change\ndata: {\"kind\":\"version\"}") != std::string::npos; });
  };
  for (int i = 0; i < 250 && !all_heard(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(all_heard()) << heard[0];
  // The stream opens by telling an EventSource to wait 2000 ms before it reconnects.
  EXPECT_EQ(heard[0].rfind("retry: 2000\n", 0), 0u) << heard[0];

  // The pages' threads end when their streams do, so stopping comes before joining. The 10-second
  // bound is well under the clients' 60-second timeout, so passing means that the server closed
  // the streams.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ladder_->stop(), 0);
  for (auto& page : pages) page.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The server is already stopped; clearing the pointer keeps TearDown from stopping it again.
  ladder_.reset();
}

// Every page comes with a policy that runs only its own inline script and
// style (by hash: no inline handler, no script from elsewhere), and nothing
// the server answers may be sniffed as another type.
TEST_F(LadderApi, PagesComeWithTheirPolicy) {
  // `client_` is called directly because Answer does not keep these headers. The pages are served
  // without a token, `/admin` included, and `/bots/alpha` answers 200 though no such bot exists
  // here: the data behind a page comes from the API calls, which check for themselves.
  for (const char* path : {"/", "/games", "/submit", "/finals", "/admin", "/bots/alpha"}) {
    auto r = client_->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, 200) << path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8") << path;
    auto policy = r->get_header_value("Content-Security-Policy");
    // The policy starts by forbidding everything, then allows by hash. The search for `unsafe`
    // below covers both `unsafe-inline` and `unsafe-eval`.
    EXPECT_EQ(policy.rfind("default-src 'none'; script-src 'sha256-", 0), 0u) << path << ": " << policy;
    EXPECT_NE(policy.find("style-src 'sha256-"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << path;
  }
  // One good answer and one error, to show that the header is set on both.
  for (const char* path : {"/api/health", "/api/nothing-here"}) {
    auto r = client_->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << path;
  }
  // No game has been played here, so a number finds nothing; a path that is not a number gets the
  // same 404.
  EXPECT_EQ(get("/games/1/viewer").status, 404);
  EXPECT_EQ(get("/games/x/viewer").status, 404);
}

// A browser asks for Brotli first; the answer comes in gzip, which costs
// milliseconds, not Brotli at the library's slowest setting, which costs the
// best part of a second for a long leaderboard. The body is the same.
TEST_F(LadderApi, BrowsersGetGzipNotBrotli) {
  std::string plain = get("/api/leaderboard").body.dump();
  const struct {
    const char* accept;
    const char* encoding;
  } cases[] = {{"gzip, deflate, br, zstd", "gzip"}, {"br", ""}, {"gzip;q=0, br", ""}};
  for (const auto& c : cases) {
    for (const char* path : {"/api/leaderboard", "/"}) {
      httplib::Client client("127.0.0.1", ladder_->port());
      auto r = client.Get(path, {{"Accept-Encoding", c.accept}});
      ASSERT_TRUE(r) << path;
      EXPECT_EQ(r->status, 200) << path;
      EXPECT_EQ(r->get_header_value("Content-Encoding"), c.encoding) << c.accept << " " << path;
      if (std::string_view(path) == "/api/leaderboard") {
        EXPECT_EQ(Json::parse(r->body).dump(), plain) << c.accept;
      }
    }
  }
}

}  // namespace
}  // namespace slotladder::testing
