// Submitting, reading, downloading and retiring versions, and the
// leaderboard.
#include <httplib.h>

#include "ladder/server/api_error.h"
#include "ladder/server/clock.h"
#include "ladder/server/event_hub.h"
#include "ladder/server/http_plumbing.h"
#include "ladder/server/request_checks.h"
#include "ladder/server/route_context.h"
#include "ladder/server/version_json.h"
#include "ladder/store/ladder_store.h"
#include "ladder/versions/version_folder.h"

namespace slotladder {

namespace {

std::string versions_folder(const RouteContext& ctx) { return ctx.config.data_dir + "/versions"; }

// The version named by the path, or 404 for text that is no version name.
std::string path_version(const httplib::Request& req) {
  // The route patterns accept any text without a slash here, so this check is what narrows it
  // before the store is asked or a path under the versions folder is built from it.
  const std::string& sha = req.matches[1];
  if (!looks_like_version(sha))
    throw not_found("a version is named by the SHA-256 of its upload: 64 lowercase hex digits");
  return sha;
}

// The returned reference points into the request, so it holds only while the request does. A field
// that is present but empty passes; judging the content is left to the caller.
const std::string& form_text(const httplib::Request& req, const char* name, const char* why) {
  if (!req.has_file(name)) throw bad_request(std::string("the form has no field \"") + name + "\": " + why);
  return req.files.find(name)->second.content;
}

// The checks run before anything is written: role, form, names, size, then the freeze. A refusal
// at any of them leaves the versions folder and the database as they were.
void submit(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  auto caller = require_role(req, ctx, {"author"}, "submitting a version");
  if (!req.is_multipart_form_data())
    throw bad_request("send the version as multipart form data with the fields bot, cmd and file");
  const auto& bot = form_text(req, "bot", "the bot's name");
  const auto& cmd = form_text(req, "cmd", "the command that starts the bot, like ./bot or python3 main.py");
  if (!req.has_file("file")) throw bad_request("the form has no field \"file\": the bot's program or an archive of it");
  const auto& file = req.files.find("file")->second;
  if (auto p = bot_name_problem(bot)) throw bad_request(*p);
  if (auto p = cmd_problem(cmd)) throw bad_request(*p);
  // This measures the file part alone, without the form's other fields. A file of exactly
  // max_upload passes: with the default of 16 << 20, 16777216 bytes are taken and 16777217
  // refused.
  if (file.content.size() > ctx.config.max_upload)
    throw too_large("the upload is " + std::to_string(file.content.size()) + " bytes; this ladder takes at most " +
                    std::to_string(ctx.config.max_upload));
  if (ctx.store.frozen()) throw conflict("submissions are closed: the ladder is frozen for its finals");
  UploadLimits limits;
  limits.max_upload = ctx.config.max_upload;
  // The bytes are stored before the database row is made, so a version that can be looked up
  // already has its upload in place. The hash returned here becomes the version's name.
  auto stored = store_version(versions_folder(ctx), file.content, file.filename, limits);
  VersionUpload upload{stored.sha, bot, caller.name, cmd, file.filename, std::string(upload_kind_name(stored.kind))};
  auto submitted = ctx.store.submit_version(upload, unix_now());
  // A version the store already had is answered 200 with its current state, and neither wakes the
  // workers nor notifies the pages; a new one gets 201.
  if (submitted.created) {
    tell_queued(ctx);  // its check match
    ctx.events.publish("version");
  }
  answer_json(res, Json{{"version", submitted.version.sha}, {"bot", submitted.version.bot},
                        {"state", submitted.version.state}},
              submitted.created ? 201 : 200);
}

}  // namespace

// The handlers keep a reference to ctx, so it must outlive the server's threads. The name's
// pattern cannot span a slash, so a path ending in /upload or /retire does not match the plain
// version route.
void add_version_routes(httplib::Server& http, RouteContext& ctx) {
  http.Post("/api/versions", [&ctx](const httplib::Request& req, httplib::Response& res) { submit(req, res, ctx); });

  http.Get(R"(/api/versions/([^/]+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_reader(req, ctx);
    auto sha = path_version(req);
    auto version = ctx.store.version(sha);
    if (!version) throw not_found("no version " + sha + " on this ladder");
    answer_json(res, version_json(*version));
  });

  http.Get(R"(/api/versions/([^/]+)/upload)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {"worker"}, "downloading a version");
    auto sha = path_version(req);
    auto version = ctx.store.version(sha);
    if (!version) throw not_found("no version " + sha + " on this ladder");
    // The row and the file are kept apart, so a known version can still lack its bytes; that gets
    // its own 404 text.
    auto bytes = read_stored_upload(versions_folder(ctx), sha);
    if (!bytes) throw not_found("the upload of version " + sha + " is missing from the server's data folder");
    res.set_header("X-Slotladder-Kind", version->kind);
    res.set_header("X-Slotladder-File-Name", version->file_name);
    res.set_content(std::move(*bytes), "application/octet-stream");
  });

  http.Post(R"(/api/versions/([^/]+)/retire)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto caller = require_role(req, ctx, {"author"}, "retiring a version");
    auto sha = path_version(req);
    // parse_role's answer is dereferenced unchecked, which relies on require_role having let
    // through only a role that parses.
    TokenHolder by{*parse_role(caller.role), caller.name};
    auto version = ctx.store.retire_version(sha, by, unix_now());
    ctx.events.publish("version");
    answer_json(res, Json{{"version", version.sha}, {"state", version.state}});
  });

  http.Get("/api/leaderboard", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_reader(req, ctx);
    answer_json(res, leaderboard_json(ctx.store.leaderboard(unix_now())));
  });
}

}  // namespace slotladder
