#include "ladder/server/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

#include "ladder/server/event_hub.h"
#include "ladder/server/http_plumbing.h"
#include "ladder/server/route_context.h"
#include "ladder/store/ladder_store.h"

namespace slotladder {

namespace {

constexpr std::size_t kKeepAliveCalls = 100;

void add_health_route(httplib::Server& http, RouteContext& ctx) {
  http.Get("/api/health", [&ctx](const httplib::Request&, httplib::Response& res) {
    answer_json(res, Json{{"ok", true}, {"db", ctx.store.database().kind()}});
  });
}

}  // namespace

LadderServer::LadderServer(ServerConfig config, LadderStore& store, ServerHooks hooks)
    : config_(std::move(config)),
      // A live page's stream holds a thread: at most a quarter of them.
      events_(std::make_unique<EventHub>(std::max(1, std::min(config_.event_listeners, config_.http_threads / 4)))),
      context_(new RouteContext{config_, store, std::move(hooks.on_refit_due), *events_, std::move(hooks.on_lease),
                                std::move(hooks.on_queued)}),
      http_(std::make_unique<httplib::Server>()) {
  auto* ctx = context_.get();
  auto& http = *http_;
  const int threads = config_.http_threads;
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
  // An answer goes out in two writes (headers, then body): without this,
  // Nagle's rule holds the body until the client's delayed ACK, some 40 ms.
  http.set_tcp_nodelay(true);
  // A worker's connection is kept for many calls: each new one costs a
  // handshake and a thread's hand-over, and the library's default closes it
  // after five.
  http.set_keep_alive_max_count(kKeepAliveCalls);
  // The listening socket, kept so that bind() can widen its backlog.
  http.set_socket_options([this](int socket) {
    httplib::default_socket_options(socket);
    listening_ = socket;
  });
  // The biggest body any route takes; httplib refuses a longer declared body
  // with 413 before reading it, and stops reading a chunked one there.
  http.set_payload_max_length(std::max({body_cap("POST", "/api/versions", config_.max_json, config_.max_upload,
                                                 config_.max_result),
                                        body_cap("POST", "/api/result", config_.max_json, config_.max_upload,
                                                 config_.max_result),
                                        config_.max_json}));
  // Each route's own cap, from the request's headers, before its body is read.
  http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The library picks the answer's compression from the request's
    // Accept-Encoding when it writes the answer; it offers no setting, so
    // the header is narrowed here to what we serve (see served_encoding).
    // The request object is the library's own, not const, for the call.
    if (req.has_header("Accept-Encoding")) {
      auto& headers = const_cast<httplib::Request&>(req).headers;
      auto served = served_encoding(req.get_header_value("Accept-Encoding"));
      headers.erase("Accept-Encoding");
      if (!served.empty()) headers.emplace("Accept-Encoding", served);
    }
    auto cap = body_cap(req.method, req.path, config_.max_json, config_.max_upload, config_.max_result);
    auto length = declared_length(req);
    if (length && *length > cap) {
      res.set_header("Connection", "close");
      answer_error(res, 413,
                   "the request body is " + std::to_string(*length) + " bytes; this call takes at most " +
                       std::to_string(cap));
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
  http.set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
    answer_failure(res, failure, config_.retry_after_seconds);
  });
  // httplib's own refusals (no such route, a body over the cap, a malformed
  // request) come without a body: give them one that says what to do.
  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    switch (res.status) {
      case 404: answer_error(res, 404, "no such call: " + req.method + " " + req.path + " (see docs/ladder-api.md)"); break;
      case 413: answer_error(res, 413, "the request body is larger than this call takes"); break;
      case 405: answer_error(res, 405, "this call does not take " + req.method); break;
      default: answer_error(res, res.status, "the request could not be read as HTTP"); break;
    }
    return httplib::Server::HandlerResponse::Handled;
  }));
  add_health_route(http, *ctx);
  add_version_routes(http, *ctx);
  add_game_routes(http, *ctx);
  add_worker_routes(http, *ctx);
  add_admin_routes(http, *ctx);
  add_bot_routes(http, *ctx);
  add_event_routes(http, *ctx);
  add_page_routes(http, *ctx);
}

LadderServer::~LadderServer() { stop(); }

int LadderServer::bind(const std::string& host, int port) {
  int bound = port;
  if (port == 0) {
    bound = http_->bind_to_any_port(host);
    if (bound < 0) throw std::runtime_error("cannot listen on " + host + ": no free port");
  } else if (!http_->bind_to_port(host, port)) {
    throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) +
                             " (in use, or not an address of this machine)");
  }
  // The library listens with a backlog of five: 32 workers connecting at
  // once overflow it, and a dropped handshake is retried only after a
  // second. Listening again on the bound socket sets a longer one.
  if (listening_ >= 0) ::listen(listening_, SOMAXCONN);
  return bound;
}

bool LadderServer::serve() { return http_->listen_after_bind(); }

void LadderServer::stop() {
  // The live streams end first: each holds a thread the server's stop waits for.
  if (events_) events_->close();
  if (http_) http_->stop();
}

}  // namespace slotladder
