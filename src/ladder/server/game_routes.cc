// Games and their replays, and the finals' table.
#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>

#include <map>
#include <set>

#include "arena/base/run_path.h"
#include "ladder/server/api_error.h"
#include "ladder/server/http_plumbing.h"
#include "ladder/server/request_checks.h"
#include "ladder/server/route_context.h"
#include "ladder/server/version_json.h"
#include "ladder/store/ladder_store.h"
#include "ladder/versions/replay_zstd.h"

namespace slotladder {

namespace {

// A decompressed replay is served whole; a game's replay is a few hundred
// KiB at most, so this only stops a damaged or planted file.
constexpr std::size_t kMaxReplayBytes = 256 << 20;

// Tells an absent parameter from an empty one: "?limit=" yields an empty string, which the checks
// below refuse, while no limit at all yields nothing and takes the default.
std::optional<std::string> query(const httplib::Request& req, const char* key) {
  if (!req.has_param(key)) return std::nullopt;
  return req.get_param_value(key);
}

// The stored file's bytes, read without following a link.
std::string read_replay_file(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a link
  // ends in the same not-found answer as a purged file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw not_found("this game's replay is no longer stored (purged by the ladder's retention)");
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    auto n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is tried again; otherwise the replay would be cut short
    // there.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Tested after the append, so the result can pass the cap by at most one 64 KiB buffer; this
    // bounds the memory a huge file can take.
    if (bytes.size() > kMaxReplayBytes) break;
  }
  ::close(fd);
  return bytes;
}

}  // namespace

// Serves both the replay route and the viewer page, so the two refuse a game in the same way. The
// file name comes from the game's row, never from the request, which supplies only the number.
std::string stored_replay(RouteContext& ctx, const std::string& game_id) {
  auto id = parse_id(game_id);
  if (!id) throw not_found("a game is named by its number, like /api/games/12/replay");
  auto game = ctx.store.game(*id);
  if (!game) throw not_found("no game " + std::to_string(*id) + " on this ladder");
  // The name must be a single path component, so the file opened below sits directly in the
  // replays folder.
  if (!game->replay || !slotarena::is_plain_run_path(*game->replay) || game->replay->find('/') != std::string::npos)
    throw not_found("game " + std::to_string(*id) + " has no stored replay");
  auto compressed = read_replay_file(ctx.config.data_dir + "/replays/" + *game->replay);
  // The cap is passed again because a small compressed file can unpack to far more than its own
  // size.
  return decompress_replay(compressed, kMaxReplayBytes);
}

// The handlers hold ctx by reference, so it must outlive the server they are registered on.
void add_game_routes(httplib::Server& http, RouteContext& ctx) {
  http.Get("/api/games", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_reader(req, ctx);
    auto version = query(req, "version");
    if (version && !looks_like_version(*version))
      throw bad_request("version must be a version's SHA-256: 64 lowercase hex digits");
    // A limit out of range is refused, not clamped: without one 50 games are listed, 1000 is
    // accepted, and 0 or 1001 answers with the problem.
    auto limit = parse_limit(query(req, "limit"), 50, 1000);
    if (!limit.value) throw bad_request(limit.problem);
    auto outcome = query(req, "outcome");
    static const std::set<std::string> kOutcomes{"win", "loss", "draw", "failure", "crash", "timeout", "start",
                                                 "invalid_output"};
    if (outcome && !kOutcomes.contains(*outcome))
      throw bad_request("outcome must be win, loss, draw, failure, crash, timeout, start or invalid_output");
    // One game is a win for one seat and a loss for the other, so these two mean nothing until a
    // version picks the side.
    if (outcome && (*outcome == "win" || *outcome == "loss") && !version)
      throw bad_request("outcome=" + *outcome + " needs a version: it is read from that version's side");
    std::optional<std::int64_t> before;
    if (auto text = query(req, "before")) {
      // Only the number's form is checked here, not whether such a game exists.
      before = parse_id(*text);
      if (!before) throw bad_request("before must be a game's number: the page goes on with the games before it");
    }
    // Each seat's bot name beside its version, looked up once per version.
    std::map<std::string, Json> bots;
    auto bot_of = [&](const std::string& sha) -> const Json& {
      // The entry starts as null and stays so when the store has no such version, so a miss is
      // remembered too and not looked up again. The returned reference stays valid as the map
      // grows, since std::map does not move its elements.
      auto [at, fresh] = bots.try_emplace(sha, nullptr);
      if (fresh)
        if (auto v = ctx.store.version(sha)) at->second = v->bot;
      return at->second;
    };
    Json games = Json::array();
    for (const auto& g : ctx.store.games(version, *limit.value, outcome, before)) {
      Json entry = game_json(g);
      entry["bot0"] = bot_of(g.seat0);
      entry["bot1"] = bot_of(g.seat1);
      games.push_back(std::move(entry));
    }
    answer_json(res, Json{{"games", std::move(games)}});
  });

  http.Get(R"(/api/games/([^/]+)/replay)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_reader(req, ctx);
    res.set_content(stored_replay(ctx, std::string(req.matches[1])), "application/x-ndjson");
  });

  http.Get("/api/finals", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_reader(req, ctx);
    auto finals = ctx.store.finals();
    auto table = ctx.store.finals_table();
    auto optional = [](const std::optional<double>& x) { return x ? Json(*x) : Json(nullptr); };
    // The cross table in the finalists' own order; the ranking by the
    // Bradley-Terry fit over the finals' games alone, the settled order of
    // a round robin (versions not fitted yet last, in that order).
    Json versions = Json::array();
    // The index i ties table.versions to bt, bt_low and bt_high, so the entries are built before
    // any sorting. A version the store does not return still gets its row, with its hash in place
    // of the full details.
    for (std::size_t i = 0; i < table.versions.size(); ++i) {
      auto v = ctx.store.version(table.versions[i]);
      Json entry = v ? version_json(*v) : Json{{"version", table.versions[i]}};
      entry["finals_bt"] = optional(table.bt[i]);
      entry["finals_bt_low"] = optional(table.bt_low[i]);
      entry["finals_bt_high"] = optional(table.bt_high[i]);
      versions.push_back(std::move(entry));
    }
    // A missing fit counts as -1e300, which keeps the comparison consistent and puts it last: fits
    // of 1.2, null and 1.5 come out as 1.5, 1.2, null. Equal fits keep the finalists' order
    // because the sort is stable.
    std::stable_sort(versions.begin(), versions.end(), [](const Json& a, const Json& b) {
      double x = a["finals_bt"].is_number() ? a["finals_bt"].get<double>() : -1e300;
      double y = b["finals_bt"].is_number() ? b["finals_bt"].get<double>() : -1e300;
      return x > y;
    });
    // Ranks are plain positions from 1, so two versions with equal fits still get different ranks.
    for (std::size_t i = 0; i < versions.size(); ++i) versions[i]["rank"] = i + 1;
    answer_json(res, Json{{"frozen", finals.frozen},
                          {"pairs", finals.pairs},
                          {"matches_left", table.matches_left},
                          {"versions", std::move(versions)},
                          {"cross", {{"versions", table.versions}, {"points", table.points}, {"games", table.games}}}});
  });
}

}  // namespace slotladder
