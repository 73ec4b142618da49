// A bot's page as JSON: its versions with their rating histories, its
// head-to-head counts, its recent games and its failures.
#include <httplib.h>

#include <set>

#include "arena/store/run_json.h"
#include "ladder/server/api_error.h"
#include "ladder/server/clock.h"
#include "ladder/server/http_plumbing.h"
#include "ladder/server/request_checks.h"
#include "ladder/server/route_context.h"
#include "ladder/server/version_json.h"
#include "ladder/store/ladder_store.h"

namespace slotladder {

namespace {

constexpr int kRecentGames = 30;
constexpr int kFailures = 20;

// A listed game, with its seats' bot names and the page that replays it.
Json listed_game(const LadderGame& g, const std::map<std::string, std::string>& names) {
  Json j = game_json(g);
  auto name = [&](const std::string& sha) {
    auto at = names.find(sha);
    return at == names.end() ? Json(nullptr) : Json(at->second);
  };
  j["seat0_bot"] = name(g.seat0);
  j["seat1_bot"] = name(g.seat1);
  j["viewer"] = g.replay ? Json("/games/" + std::to_string(g.id) + "/viewer") : Json(nullptr);
  return j;
}

// Which of `mine` failed in `g`, and how, from its record: the failing
// seat's version and its failure kind.
std::optional<std::pair<int, std::string>> my_failure(const LadderGame& g, const std::set<std::string>& mine) {
  auto parsed = slotarena::parse_bounded_json(g.record);
  if (!parsed.value) return std::nullopt;
  auto record = slotarena::record_from_json(*parsed.value);
  for (int seat : {0, 1}) {
    const auto& failure = record.seats[static_cast<std::size_t>(seat)].failure;
    const auto& sha = seat == 0 ? g.seat0 : g.seat1;
    if (failure && mine.count(sha) &&
        (*failure == slotarena::kLostCrash || *failure == slotarena::kLostTimeout ||
         *failure == slotarena::kLostStart || *failure == slotarena::kLostInvalidOutput))
      return std::pair{seat, *failure};
  }
  return std::nullopt;
}

Json bot_json(LadderStore& store, const std::string& bot, const std::vector<Version>& versions) {
  std::vector<std::string> shas;
  for (const auto& v : versions) shas.push_back(v.sha);
  const std::set<std::string> mine(shas.begin(), shas.end());
  auto history = store.rating_history(shas);
  auto h2h = store.head_to_head(shas);
  auto recent = store.games_of(shas, kRecentGames, false);
  auto failures = store.games_of(shas, kFailures, true);

  std::vector<std::string> others;
  for (const auto& h : h2h) others.push_back(h.opponent);
  for (const auto* list : {&recent, &failures})
    for (const auto& g : *list) {
      others.push_back(g.seat0);
      others.push_back(g.seat1);
    }
  auto names = store.bot_names(others);

  Json version_list = Json::array();
  for (const auto& v : versions) {
    Json j = version_json(v);
    j["created"] = v.created;
    j["activated"] = slotarena::optional_json(v.activated);
    Json points = Json::array();
    for (const auto& p : history[v.sha])
      points.push_back(Json{{"games", p.games}, {"rating", p.rating}, {"rd", p.rd}, {"at", p.at}});
    j["history"] = std::move(points);
    version_list.push_back(std::move(j));
  }
  Json h2h_list = Json::array();
  for (const auto& h : h2h) {
    auto at = names.find(h.opponent);
    h2h_list.push_back(Json{{"version", h.version},
                            {"opponent", h.opponent},
                            {"opponent_bot", at == names.end() ? Json(nullptr) : Json(at->second)},
                            {"wins", h.wins},
                            {"draws", h.draws},
                            {"losses", h.losses}});
  }
  Json recent_list = Json::array();
  for (const auto& g : recent) recent_list.push_back(listed_game(g, names));
  // A failure carries the end of the failing seat's standard error as its
  // worker sent it; a rejected version's validation game, played before
  // workers sent it per game, falls back on the version's own.
  std::map<std::string, const Version*> by_sha;
  for (const auto& v : versions) by_sha[v.sha] = &v;
  Json failure_list = Json::array();
  for (const auto& g : failures) {
    auto failed = my_failure(g, mine);
    if (!failed) continue;
    const auto& sha = failed->first == 0 ? g.seat0 : g.seat1;
    const Version& v = *by_sha.at(sha);
    Json j = listed_game(g, names);
    j["version"] = sha;
    j["seat"] = failed->first;
    j["kind"] = failed->second;
    bool validation = g.seat0 == g.seat1;
    auto text = store.seat_stderr(g.id, failed->first);
    if (!text && validation && v.state == kRejected) text = v.stderr_text;
    j["stderr"] = text ? Json(*text) : Json(nullptr);
    failure_list.push_back(std::move(j));
  }
  return Json{{"bot", bot},
              {"author", versions.front().author},
              {"versions", std::move(version_list)},
              {"head_to_head", std::move(h2h_list)},
              {"recent", std::move(recent_list)},
              {"failures", std::move(failure_list)}};
}

}  // namespace

void add_bot_routes(httplib::Server& http, RouteContext& ctx) {
  http.Get(R"(/api/bots/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_reader(req, ctx);
    const std::string bot = req.matches[1];
    // Any name is looked up (the query takes it as a value): a bot's page
    // must show whatever name a version carries.
    if (bot.empty() || bot.size() > 256) throw not_found("no bot of that name on this ladder");
    auto versions = ctx.store.bot_versions(bot, unix_now());
    if (versions.empty()) throw not_found("no bot " + bot + " on this ladder");
    answer_json(res, bot_json(ctx.store, bot, versions));
  });
}

}  // namespace slotladder
