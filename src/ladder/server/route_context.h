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

class LadderStore;

struct RouteContext {
  const ServerConfig& config;
  LadderStore& store;
  std::function<void()> on_refit_due;  // after a result that makes a refit due
};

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

void add_version_routes(httplib::Server& http, RouteContext& ctx);
void add_game_routes(httplib::Server& http, RouteContext& ctx);
void add_worker_routes(httplib::Server& http, RouteContext& ctx);
void add_admin_routes(httplib::Server& http, RouteContext& ctx);

}  // namespace slotladder
