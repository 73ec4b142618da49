/*
 * Finds who is calling from the bearer token and refuses callers that a route does not admit.
 * find_caller asks the store, and the two require functions build on it: no header comes back as
 * nothing, while a bad one throws. Handlers call these before their work, and a refusal reaches
 * the client through the server's exception handler.
 */
#include "ladder/server/route_context.h"

#include "ladder/server/api_error.h"
#include "ladder/server/clock.h"
#include "ladder/server/request_checks.h"
#include "ladder/store/ladder_store.h"

namespace slotladder {

std::optional<Caller> find_caller(const httplib::Request& req, RouteContext& ctx) {
  if (!req.has_header("Authorization")) return std::nullopt;
  auto token = bearer_token(req.get_header_value("Authorization"));
  if (!token) throw unauthorized("the Authorization header must be \"Bearer TOKEN\", with a token from slotladder admin token");
  auto holder = ctx.store.authenticate(*token, unix_now());
  if (!holder) throw unauthorized("this token is not known to the ladder (or was revoked); ask its admin for a new one");
  return Caller{role_name(holder->role), holder->name};
}

Caller require_role(const httplib::Request& req, RouteContext& ctx, std::initializer_list<const char*> roles,
                    const char* what) {
  auto caller = find_caller(req, ctx);
  if (!caller)
    throw unauthorized(std::string(what) + " needs a token: send \"Authorization: Bearer TOKEN\"");
  // Admin passes before `roles` is read, so an empty list means admin only.
  if (caller->role == "admin") return *caller;
  for (const char* role : roles)
    if (caller->role == role) return *caller;
  std::string wanted;
  for (const char* role : roles) wanted += (wanted.empty() ? "" : " or ") + std::string(role);
  // Roles of {"author"} read "author or admin" here.
  wanted += wanted.empty() ? "admin" : " or admin";
  throw forbidden(std::string(what) + " needs a token of role " + wanted + "; this one's role is " + caller->role);
}

void require_reader(const httplib::Request& req, RouteContext& ctx) {
  // Looked up on a public ladder too, so a bad token is refused there rather than ignored.
  auto caller = find_caller(req, ctx);
  if (ctx.config.private_reads && !caller)
    throw unauthorized("this ladder is private: send \"Authorization: Bearer TOKEN\" with any of its tokens");
}

}  // namespace slotladder
