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

template <class T>
T checked(Checked<T> c) {
  if (!c.value) throw bad_request(c.problem);
  return std::move(*c.value);
}

}  // namespace

void add_admin_routes(httplib::Server& http, RouteContext& ctx) {
  http.Get("/api/admin/queue", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "reading the queue");
    Json matches = Json::array();
    for (const auto& m : ctx.store.queue()) matches.push_back(queued_match_json(m));
    answer_json(res, Json{{"matches", std::move(matches)}});
  });

  http.Get("/api/admin/workers", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "reading the workers");
    Json workers = Json::array();
    for (const auto& w : ctx.store.workers())
      workers.push_back(Json{{"name", w.name}, {"last_seen", w.last_seen}, {"games", w.games}});
    answer_json(res, Json{{"workers", std::move(workers)}});
  });

  http.Post("/api/admin/tokens", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "making a token");
    auto request = checked(parse_token_request(req.body));
    auto token = ctx.store.create_token(*parse_role(request.role), request.name, unix_now());
    answer_json(res, Json{{"token", token}, {"role", request.role}, {"name", request.name}}, 201);
  });

  http.Post("/api/admin/freeze", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {}, "freezing the ladder");
    auto request = checked(parse_freeze_request(req.body));
    ctx.store.freeze(request.versions, request.pairs, unix_now());
    answer_json(res, Json{{"frozen", true}, {"versions", request.versions}, {"pairs", request.pairs}});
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
