/*
 * Turns the worker's calls into HTTP requests and sorts the answers into values and exceptions. A
 * public method builds its body and hands `call` a lambda that sends it; `call` decides whether to
 * send again and which condition may cut the wait short. The method then reads the Reply: a
 * refusal becomes ApiRefused, an interrupted wait ApiStopped, and expected outcomes such as a lost
 * lease become return values. All of them share the one httplib client that the constructor sets
 * up.
 */
#include "ladder/worker/api_client.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "ladder/versions/sha256.h"

namespace slotladder {

// Status 0 means that no answer came, and `body` then holds httplib's error text. Only a call
// without retry returns such a Reply.
struct ApiClient::Reply {
  int status = 0;
  std::string body;
  httplib::Headers headers;
};

namespace {

constexpr int kUnavailable = 503;
// The server's disk is full: nothing was stored, and the call will succeed
// once room is made; waited out like 503.
constexpr int kInsufficientStorage = 507;
constexpr int kConflict = 409;

// The server's error text, or the body itself when it is not the JSON error.
std::string error_text(int status, const std::string& body) {
  auto parsed = slotarena::parse_bounded_json(body);
  if (parsed.value && parsed.value->is_object() && parsed.value->contains("error") &&
      parsed.value->at("error").is_string())
    return "server answered " + std::to_string(status) + ": " + parsed.value->at("error").get<std::string>();
  // Without a string `error` in the body the text is the status alone, as in "server answered
  // 502".
  return "server answered " + std::to_string(status);
}

// Callers use it after a 200, which is why the exception carries that status.
Json json_body(const std::string& body, const char* what) {
  auto parsed = slotarena::parse_bounded_json(body);
  if (!parsed.value) throw ApiRefused(200, std::string("the server's answer to ") + what + " is not JSON: " + parsed.error);
  return *parsed.value;
}

// With `replace`, bytes that are not UTF-8 become U+FFFD; the default handler would throw and the
// request could not be sent.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

ApiClient::ApiClient(ApiClientOptions options) : options_(std::move(options)) {
  http_ = std::make_unique<httplib::Client>(options_.server);
  http_->set_bearer_token_auth(options_.token.c_str());
  http_->set_keep_alive(true);
  // A request goes out in several writes (headers, then each form part):
  // without this, Nagle's rule holds the later ones until the server's
  // delayed ACK, some 40 ms per call.
  http_->set_tcp_nodelay(true);
  // httplib takes whole seconds and microseconds apart: 2.5 becomes 2 and 500000. Connecting,
  // reading and writing have a limit each, so a whole call can last longer than `timeout_seconds`.
  auto seconds = static_cast<time_t>(options_.timeout_seconds);
  auto micros = static_cast<time_t>((options_.timeout_seconds - static_cast<double>(seconds)) * 1e6);
  http_->set_connection_timeout(seconds, micros);
  http_->set_read_timeout(seconds, micros);
  http_->set_write_timeout(seconds, micros);
}

// Defined here because destroying the unique_ptr needs the complete httplib::Client, which the
// header only declares.
ApiClient::~ApiClient() = default;

namespace {

// Waits `seconds` unless `ended` turns true first; false then.
template <class Ended>
bool wait_for(double seconds, Ended ended) {
  using Clock = std::chrono::steady_clock;
  auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < until) {
    if (ended()) return false;
    // Sleeping in slices of at most 20 ms lets a stop be noticed quickly; a wait of 0.05 s goes as
    // about 20, 20 and 10 ms.
    Clock::duration left = until - Clock::now();
    std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(20)));
  }
  // Asked once more, so that a stop during the last slice counts, as does one when `seconds` is 0.
  return !ended();
}

}  // namespace

bool ApiClient::pause(double seconds) const {
  return wait_for(seconds, [this] { return stopped(); });
}

// Unlike `pause`, this goes on after `stop` when `abandon` is set, so a worker that takes no new
// lease can still deliver a result.
bool ApiClient::wait_unless_abandoned(double seconds) const {
  return wait_for(seconds, [this] { return abandoned(); });
}

// Statuses other than 503 and 507 return at once, errors such as 400 or 500 included, and the
// caller judges them. With `retry` there is no limit on attempts: the loop ends with such an
// answer, with ApiStopped, or with an exception thrown by `send`.
template <class Send>
ApiClient::Reply ApiClient::call(const char* what, Send send, bool retry, bool leasing) {
  for (int attempt = 1;; ++attempt) {
    httplib::Result result = send();
    std::optional<double> retry_after;
    if (result) {
      Reply reply{result->status, result->body, result->headers};
      if (reply.status != kUnavailable && reply.status != kInsufficientStorage) return reply;
      retry_after = retry_after_seconds(result->get_header_value("Retry-After"));
    }
    // A single attempt hands back even a 503 or 507, and a failed connection as status 0.
    if (!retry) {
      if (result) return Reply{result->status, result->body, result->headers};
      return Reply{0, httplib::to_string(result.error()), {}};
    }
    // A worker asking for a lease has no match at stake in this call, so `stop` is enough to end
    // the wait.
    if (leasing) {
      if (!pause(retry_delay(options_.retry, attempt, retry_after))) throw ApiStopped();
    } else if (!wait_unless_abandoned(retry_delay(options_.retry, attempt, retry_after))) {
      throw ApiStopped();
    }
    (void)what;
  }
}

std::optional<Lease> ApiClient::lease(double& retry_after) {
  auto body = dump(Json{{"worker", options_.worker_name}});
  auto reply = call("lease", [&] { return http_->Post("/api/lease", body, "application/json"); }, true, true);
  if (reply.status != 200) throw ApiRefused(reply.status, error_text(reply.status, reply.body));
  // A field of the wrong type or range is reported as ApiRefused too, so callers need not know the
  // JSON library's exceptions.
  try {
    return lease_from_json(json_body(reply.body, "lease"), &retry_after);
  } catch (const Json::exception& e) {
    throw ApiRefused(200, "the server's lease is malformed: " + slotarena::json_error_text(e));
  }
}

HeartbeatAnswer ApiClient::heartbeat(std::int64_t match, const std::string& lease) {
  auto body = dump(Json{{"match", match}, {"lease", lease}});
  auto reply = call("heartbeat", [&] { return http_->Post("/api/heartbeat", body, "application/json"); }, false);
  if (reply.status == 200) return HeartbeatAnswer::extended;
  if (reply.status == kConflict) return HeartbeatAnswer::lease_lost;
  // A refused token throws, as another beat would fare no better. What is left, such as 0, 500 or
  // 503, is `unreachable` and says nothing about the lease; only a 409 means it is lost.
  if (reply.status == 401 || reply.status == 403) throw ApiRefused(reply.status, error_text(reply.status, reply.body));
  return HeartbeatAnswer::unreachable;
}

ResultAnswer ApiClient::send_result(const MatchReport& report, std::string* refusal) {
  httplib::MultipartFormDataItems items;
  items.push_back({"result", dump(report_json(report)), "", "application/json"});
  // A part is numbered by its game, not by its place in the form: when only the second game has a
  // replay, `replay1` is sent alone.
  for (std::size_t i = 0; i < report.replays.size() && i < 2; ++i)
    if (report.replays[i])
      items.push_back({"replay" + std::to_string(i), *report.replays[i], "replay" + std::to_string(i) + ".jsonl.zst",
                       "application/zstd"});
  auto reply = call("result", [&] { return http_->Post("/api/result", httplib::Headers{}, items); }, true);
  if (reply.status == kConflict) {
    if (refusal) *refusal = error_text(reply.status, reply.body);
    return ResultAnswer::lease_lost;
  }
  if (reply.status != 200) throw ApiRefused(reply.status, error_text(reply.status, reply.body));
  auto j = json_body(reply.body, "result");
  if (j.is_object() && j.value("accepted", false)) return ResultAnswer::accepted;
  if (j.is_object() && j.value("duplicate", false)) return ResultAnswer::duplicate;
  throw ApiRefused(reply.status, "the server did not accept the result of match " + std::to_string(report.match));
}

bool ApiClient::release(std::int64_t match, const std::string& lease) {
  auto body = dump(Json{{"match", match}, {"lease", lease}});
  auto reply = call("release", [&] { return http_->Post("/api/release", body, "application/json"); }, false);
  if (reply.status != 200) return false;
  // A 200 whose body is not JSON counts as not released, so a bad answer does not throw here.
  try {
    auto j = json_body(reply.body, "release");
    return j.is_object() && j.value("released", false);
  } catch (const ApiRefused&) {
    return false;
  }
}

Upload ApiClient::fetch_upload(const std::string& version) {
  // The version becomes part of the request path, so anything but a hash is turned away before a
  // request is made.
  if (!is_sha256_hex(version)) throw ApiRefused(0, "not a version hash: " + version);
  Upload upload;
  bool too_large = false;
  auto reply = call(
      "upload",
      [&] {
        // This lambda runs anew for each attempt. A download that broke off leaves its first bytes
        // behind, and the next one would be appended to them.
        upload.bytes.clear();
        too_large = false;
        auto result = http_->Get(
            "/api/versions/" + version + "/upload", httplib::Headers{},
            [&](const httplib::Response&) { return true; },
            [&](const char* data, std::size_t size) {
              // Tested before appending, so no more than the cap is ever held: with a cap of 10, a
              // chunk of 4 after 8 bytes ends the transfer. Returning false makes httplib report a
              // failed request, which `call` would retry; the flag lets the lambda throw instead.
              if (static_cast<std::int64_t>(upload.bytes.size() + size) > options_.max_download) {
                too_large = true;
                return false;
              }
              upload.bytes.append(data, size);
              return true;
            });
        // Refused for good: the same bytes would come again.
        if (too_large)
          throw ApiRefused(0, "version " + version + " is larger than " + std::to_string(options_.max_download) +
                                  " bytes");
        return result;
      },
      true);
  // The content receiver took the body, so an error's text is in `upload.bytes` and not in
  // `reply.body`.
  if (reply.status != 200) throw ApiRefused(reply.status, error_text(reply.status, upload.bytes));
  auto header = [&](const char* name) {
    auto it = reply.headers.find(name);
    return it == reply.headers.end() ? std::string() : it->second;
  };
  upload.kind = header("X-Slotladder-Kind");
  upload.file_name = header("X-Slotladder-File-Name");
  return upload;
}

}  // namespace slotladder
