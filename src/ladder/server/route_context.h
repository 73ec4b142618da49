// What a route handler needs: the configuration, the store, and who is
// calling. The route files (versions, games, workers, admin) each add their
// routes to the server with add_*_routes.
#pragma once

#include <httplib.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "ladder/server/server_config.h"

namespace slotladder {

class EventHub;
class LadderStore;

struct RouteContext {
  const ServerConfig& config;
  LadderStore& store;
  std::function<void()> on_refit_due;  // after a result that makes a refit due
  EventHub& events;                    // tells the pages of changes
  std::function<void(bool got_one)> on_lease;  // after each lease call, with whether it leased a match
  std::function<void()> on_queued;             // after a call that queued a match
};

inline void tell_queued(const RouteContext& ctx) {
  if (ctx.on_queued) ctx.on_queued();
}

// The caller behind a request's bearer token.
struct Caller {
  std::string role;  // "admin", "author" or "worker"
  std::string name;
};

// The caller, or nothing when the request carries no token. A token that is
// unknown or revoked throws 401.
std::optional<Caller> find_caller(const httplib::Request& req, RouteContext& ctx);
// The caller when its role is one of `roles` (admin always is); throws 401
// without a valid token and 403 for another role.
Caller require_role(const httplib::Request& req, RouteContext& ctx, std::initializer_list<const char*> roles,
                    const char* what);
// For a read: nothing to check unless the server is private, then any valid
// token.
void require_reader(const httplib::Request& req, RouteContext& ctx);

// The replay lines of game `game_id` (its number as text), decompressed;
// throws 404 for no such game or no stored replay.
std::string stored_replay(RouteContext& ctx, const std::string& game_id);

void add_version_routes(httplib::Server& http, RouteContext& ctx);
void add_game_routes(httplib::Server& http, RouteContext& ctx);
void add_worker_routes(httplib::Server& http, RouteContext& ctx);
void add_admin_routes(httplib::Server& http, RouteContext& ctx);
void add_bot_routes(httplib::Server& http, RouteContext& ctx);
// The pages (/, /games, /submit, /finals, /bots/NAME, /admin, and
// /games/ID/viewer) and the change stream /api/events.
void add_page_routes(httplib::Server& http, RouteContext& ctx);
void add_event_routes(httplib::Server& http, RouteContext& ctx);

}  // namespace slotladder
