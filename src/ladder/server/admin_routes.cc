// The admin's calls: the queue and the workers, tokens, the finals' freeze,
// recompute and refit on demand.
#include <httplib.h>

#include "ladder/server/api_error.h"
#include "ladder/server/clock.h"
#include "ladder/server/http_plumbing.h"
#include "ladder/server/request_checks.h"
#include "ladder/server/route_context.h"
#include "ladder/server/version_json.h"
#include "ladder/store/ladder_store.h"

namespace slotladder {

namespace {

// The window a worker's games per minute are counted over.
constexpr double kPaceWindowSeconds = 600;
// The matches set aside the queue's answer lists, newest first.
constexpr int kSetAsideShown = 50;

// Unwraps a parsed request, or throws the 400 error with the parser's own description of the
// problem, so that a handler past this call has a value to work with.
template <class T>
T checked(Checked<T> c) {
  if (!c.value) throw bad_request(c.problem);
  return std::move(*c.value);
}

Json token_json(const TokenInfo& t) {
  return Json{{"id", t.id},           {"role", role_name(t.role)},
              {"name", t.name},       {"created", t.created},
              {"revoked", t.revoked}, {"last_used", t.last_used ? Json(*t.last_used) : Json(nullptr)}};
}

}  // namespace

void add_admin_routes(httplib::Server& http, RouteContext& ctx) {
  // The matches queued or leased, oldest first, with their seats' bots and
  // how many of each kind wait or are being played; and the last matches
  // set aside, which no worker got through and which are never rated.
  http.Get("/api/admin/queue", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "reading the queue");
    auto queue = ctx.store.queue();
    auto [set_aside, set_aside_count] = ctx.store.set_aside_matches(kSetAsideShown);
    std::vector<std::string> seats;
    for (const auto* list : {&queue, &set_aside})
      for (const auto& m : *list) {
        seats.push_back(m.seat_a);
        seats.push_back(m.seat_b);
      }
    auto names = ctx.store.bot_names(seats);
    auto bot = [&](const std::string& sha) {
      auto at = names.find(sha);
      return at == names.end() ? Json(nullptr) : Json(at->second);
    };
    Json matches = Json::array();
    Json counts = Json::object();
    for (const auto& m : queue) {
      Json j = queued_match_json(m);
      j["bot_a"] = bot(m.seat_a);
      j["bot_b"] = bot(m.seat_b);
      matches.push_back(std::move(j));
      auto& n = counts[m.state][m.kind];
      n = n.is_number() ? n.get<int>() + 1 : 1;
    }
    Json aside = Json::array();
    for (const auto& m : set_aside) {
      Json j = queued_match_json(m);
      j["bot_a"] = bot(m.seat_a);
      j["bot_b"] = bot(m.seat_b);
      j["finished"] = m.finished ? Json(*m.finished) : Json(nullptr);
      aside.push_back(std::move(j));
    }
    answer_json(res, Json{{"now", unix_now()},
                          {"counts", std::move(counts)},
                          {"matches", std::move(matches)},
                          {"set_aside_count", set_aside_count},
                          {"set_aside", std::move(aside)}});
  });

  // Every worker seen, with its last heartbeat (or lease, or result) and
  // its pace: games accepted from it over the last few minutes.
  http.Get("/api/admin/workers", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "reading the workers");
    const double now = unix_now();
    auto recent = ctx.store.worker_games_since(now - kPaceWindowSeconds);
    Json workers = Json::array();
    for (const auto& w : ctx.store.workers()) {
      auto at = recent.find(w.name);
      std::int64_t games = at == recent.end() ? 0 : at->second;
      workers.push_back(Json{{"name", w.name},
                             {"last_seen", w.last_seen},
                             {"games", w.games},
                             {"recent_games", games},
                             {"games_per_minute", games / (kPaceWindowSeconds / 60.0)}});
    }
    answer_json(res, Json{{"now", now}, {"window_seconds", kPaceWindowSeconds}, {"workers", std::move(workers)}});
  });

  http.Post("/api/admin/tokens", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "making a token");
    auto request = checked(parse_token_request(req.body));
    auto token = ctx.store.create_token(*parse_role(request.role), request.name, unix_now());
    answer_json(res, Json{{"token", token}, {"role", request.role}, {"name", request.name}}, 201);
  });

  // Every token with its role, name and age, and its last use when known;
  // never a token itself (the ladder keeps only its hash, the id here).
  http.Get("/api/admin/tokens", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "listing the tokens");
    Json tokens = Json::array();
    for (const auto& t : ctx.store.tokens()) tokens.push_back(token_json(t));
    answer_json(res, Json{{"now", unix_now()}, {"tokens", std::move(tokens)}});
  });

  // A revoked token is refused from its next call on: each call reads the
  // token's row.
  http.Post(R"(/api/admin/tokens/([^/]+)/revoke)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "revoking a token");
    const std::string& id = req.matches[1];
    if (!looks_like_version(id))
      throw not_found("a token is named by its id from GET /api/admin/tokens: 64 lowercase hex digits");
    answer_json(res, token_json(ctx.store.revoke_token(id)));
  });

  http.Post("/api/admin/freeze", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "freezing the ladder");
    auto request = checked(parse_freeze_request(req.body));
    ctx.store.freeze(request.versions, request.pairs, unix_now());
    tell_queued(ctx);  // the finals' round robin
    answer_json(res, Json{{"frozen", true}, {"versions", request.versions}, {"pairs", request.pairs}});
  });

  http.Post("/api/admin/unfreeze", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "unfreezing the ladder");
    ctx.store.unfreeze();
    answer_json(res, Json{{"frozen", false}});
  });

  http.Post("/api/admin/recompute", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "recomputing the ratings");
    Json rows = Json::array();
    for (const auto& r : ctx.store.recompute())
      rows.push_back(Json{{"version", r.version}, {"rating", r.rating}, {"rd", r.rd}, {"volatility", r.volatility},
                          {"games", r.games}});
    answer_json(res, Json{{"versions", std::move(rows)}});
  });

  http.Post("/api/admin/refit", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "refitting Bradley-Terry");
    ctx.store.refit();
    answer_json(res, Json{{"refit", true}});
  });
}

}  // namespace slotladder
