// The pages people read the ladder with, and the stream that keeps them
// live. A page is the same text for everyone (its data comes from the JSON
// API, with the reader's token on a private ladder), so each is answered
// with a Content-Security-Policy that lets run only its own inline script
// and style, by their hashes: no inline handler, nothing from elsewhere.
#include <openssl/evp.h>

#include <httplib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "ladder/server/api_error.h"
#include "ladder/server/event_hub.h"
#include "ladder/server/http_plumbing.h"
#include "ladder/server/request_checks.h"
#include "ladder/server/route_context.h"
#include "ladder/store/ladder_store.h"
#include "viewer/ladder_pages.h"
#include "viewer/replay_page.h"

namespace slotladder {

namespace {

// How long an idle stream waits before a comment line, which also finds a
// reader that went away.
constexpr std::chrono::seconds kIdleBeat{10};

std::string sha256_base64(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 failed");
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// The text between `open` and the next `close` in `page`: the one inline
// script or style sheet a page has (its data block opens with attributes,
// and holds no '<').
std::string_view element_text(std::string_view page, std::string_view open, std::string_view close) {
  auto start = page.find(open);
  if (start == std::string_view::npos) throw std::logic_error("a page has no " + std::string(open));
  start += open.size();
  auto end = page.find(close, start);
  if (end == std::string_view::npos) throw std::logic_error("a page has no " + std::string(close));
  return page.substr(start, end - start);
}

// The policy of a page whose inline script and style are those of `page`.
std::string page_policy(std::string_view page) {
  return "default-src 'none'; script-src 'sha256-" + sha256_base64(element_text(page, "<script>", "</script>")) +
         "'; style-src 'sha256-" + sha256_base64(element_text(page, "<style>", "</style>")) +
         "'; connect-src 'self'; img-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";
}

void answer_page(httplib::Response& res, std::string body, const std::string& policy) {
  res.set_header("Content-Security-Policy", policy);
  res.set_header("Cache-Control", "no-cache");
  res.set_header("Referrer-Policy", "same-origin");
  res.set_content(std::move(body), "text/html; charset=utf-8");
}

// A read opened by a link: on a private ladder the browser sends no
// Authorization header, so the reader's token may come as the cookie the
// pages set when given one (SameSite=Strict, so no other site's link sends it).
void require_page_reader(const httplib::Request& req, RouteContext& ctx) {
  if (!ctx.config.private_reads || req.has_header("Authorization")) {
    require_reader(req, ctx);
    return;
  }
  auto token = reader_cookie(req.get_header_value("Cookie"));
  if (!token || !ctx.store.authenticate(*token))
    throw unauthorized("this ladder is private: open its pages and give them a token first");
}

// The replay with its header's players, which the worker names by their
// versions' hashes, named as people know them: "bot (3f5a6b7c8d)". Any
// other header is left as it is.
std::string with_bot_names(RouteContext& ctx, std::string replay) {
  auto end = replay.find('\n');
  if (end == std::string::npos) return replay;
  Json header;
  try {
    header = slotarena::parse_json_or_throw(std::string_view(replay).substr(0, end));
  } catch (const std::exception&) {
    return replay;
  }
  if (!header.is_object() || !header.contains("players") || !header["players"].is_array()) return replay;
  for (auto& player : header["players"]) {
    if (!player.is_string() || !looks_like_version(player.get<std::string>())) continue;
    if (auto v = ctx.store.version(player.get<std::string>()))
      player = v->bot + " (" + v->sha.substr(0, 10) + ")";
  }
  return header.dump(-1, ' ', false, Json::error_handler_t::replace) + replay.substr(end);
}

void add_page(httplib::Server& http, RouteContext& ctx, const std::string& pattern, const std::string& name) {
  // The page's script and style are the same for every request: hashed once.
  auto policy = page_policy(slotduel::ladder_page(name, "{}"));
  http.Get(pattern, [&ctx, name, policy](const httplib::Request& req, httplib::Response& res) {
    Json data{{"private", ctx.config.private_reads}};
    if (name == "bot") data["bot"] = std::string(req.matches[1]);
    auto text = data.dump(-1, ' ', false, Json::error_handler_t::replace);
    answer_page(res, slotduel::ladder_page(name, text), policy);
  });
}

}  // namespace

void add_page_routes(httplib::Server& http, RouteContext& ctx) {
  add_page(http, ctx, "/", "leaderboard");
  add_page(http, ctx, "/games", "games");
  add_page(http, ctx, "/submit", "submit");
  add_page(http, ctx, "/finals", "finals");
  add_page(http, ctx, "/admin", "admin");
  add_page(http, ctx, R"(/bots/([^/]+))", "bot");
  // The replay viewer, as slotarena writes it, at this game: its data block
  // is the game's replay, so it is read like the replay itself.
  auto viewer_policy = page_policy(slotduel::replay_page(""));
  http.Get(R"(/games/([^/]+)/viewer)", [&ctx, viewer_policy](const httplib::Request& req, httplib::Response& res) {
    require_page_reader(req, ctx);
    answer_page(res, slotduel::replay_page(with_bot_names(ctx, stored_replay(ctx, std::string(req.matches[1])))),
                viewer_policy);
  });
}

void add_event_routes(httplib::Server& http, RouteContext& ctx) {
  http.Get("/api/events", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_reader(req, ctx);
    if (!ctx.events.join()) {
      res.set_header("Retry-After", "5");
      answer_error(res, 503, "as many pages as this ladder serves are following it live: poll /api/leaderboard instead");
      return;
    }
    auto seen = std::make_shared<std::uint64_t>(ctx.events.last());
    auto greeted = std::make_shared<bool>(false);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&ctx, seen, greeted](std::size_t, httplib::DataSink& sink) {
          std::string text;
          if (!*greeted) {
            // The browser reconnects after 2 s when the stream drops.
            text = "retry: 2000\n: the ladder's changes follow\n\n";
            *greeted = true;
          } else {
            auto events = ctx.events.wait_after(*seen, kIdleBeat);
            if (ctx.events.closed()) {
              sink.done();
              return true;
            }
            if (events.empty()) text = ": idle\n\n";
            for (const auto& event : events) {
              text += "id: " + std::to_string(event.id) + "\nevent: change\ndata: {\"kind\":\"" + event.kind + "\"}\n\n";
              *seen = event.id;
            }
          }
          return sink.write(text.data(), text.size());
        },
        [&ctx](bool) { ctx.events.leave(); });
  });
}

}  // namespace slotladder
