// The workers' calls: lease a match, keep the lease, report the result
// (with the games' compressed replays).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdio>

#include "arena/store/run_json.h"
#include "ladder/server/api_error.h"
#include "ladder/server/clock.h"
#include "ladder/server/event_hub.h"
#include "ladder/server/http_plumbing.h"
#include "ladder/server/request_checks.h"
#include "ladder/server/route_context.h"
#include "ladder/server/version_json.h"
#include "ladder/store/ladder_store.h"
#include "ladder/versions/replay_zstd.h"
#include "ladder/versions/upload_failure.h"

namespace slotladder {

namespace {

// A replay as uploaded is checked to unfold within this before it is kept.
constexpr std::size_t kMaxReplayBytes = 256 << 20;

template <class T>
T checked(Checked<T> c) {
  if (!c.value) throw bad_request(c.problem);
  return std::move(*c.value);
}

// Writes `bytes` as DIR/replays/NAME, whole or not at all: a temporary file
// renamed into place, never through a link.
void write_replay(const std::string& data_dir, const std::string& name, const std::string& bytes) {
  std::string folder = data_dir + "/replays";
  ::mkdir(folder.c_str(), 0700);
  std::string temporary = folder + "/." + name + ".tmp";
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw UploadFailure(UploadFailure::Kind::storage, "cannot write a replay under " + folder);
  std::size_t done = 0;
  while (done < bytes.size()) {
    auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(temporary.c_str());
      throw UploadFailure(UploadFailure::Kind::storage, "cannot write a replay under " + folder);
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (::rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw UploadFailure(UploadFailure::Kind::storage, "cannot write a replay under " + folder);
  }
}

MatchResult match_result(const ResultRequest& r) {
  MatchResult m;
  m.match = r.match;
  m.lease = r.lease;
  m.outcome = r.worker_failure ? Outcome::worker_failure : Outcome::played;
  m.stderr_text = r.stderr_tail;
  m.error = r.error;
  for (std::size_t i = 0; i < r.games.size(); ++i) {
    try {
      m.games.push_back(slotarena::record_from_json(r.games[i]));
    } catch (const slotarena::Json::exception& e) {
      throw bad_request("games[" + std::to_string(i) + "] is not a game record: " + slotarena::json_error_text(e));
    } catch (const std::exception& e) {
      throw bad_request("games[" + std::to_string(i) + "] is not a game record: " + e.what());
    }
  }
  return m;
}

void result(const httplib::Request& req, httplib::Response& res, RouteContext& ctx) {
  require_role(req, ctx, {"worker"}, "reporting a result");
  std::string text;
  if (req.is_multipart_form_data()) {
    if (!req.has_file("result")) throw bad_request("the form has no field \"result\" (the result as JSON text)");
    text = req.get_file_value("result").content;
  } else {
    text = req.body;  // a plain JSON body: a result without replays
  }
  if (text.size() > ctx.config.max_json + kMaxStderrBytes * 2)
    throw too_large("the result's JSON is too large; send at most 64 KiB of stderr");
  auto request = checked(parse_result_request(text));
  // Each replay must unfold to a bounded size before it is kept.
  std::vector<std::optional<std::string>> replays(2);
  for (int i = 0; i < 2; ++i) {
    std::string field = "replay" + std::to_string(i);
    if (!req.has_file(field.c_str())) continue;
    if (static_cast<std::size_t>(i) >= request.games.size())
      throw bad_request(field + " has no game " + std::to_string(i) + " in the result");
    const auto& bytes = req.get_file_value(field.c_str()).content;
    try {
      decompress_replay(bytes, kMaxReplayBytes);
    } catch (const UploadFailure& e) {
      throw bad_request(field + " is not a zstd-compressed replay within the size cap: " + e.what());
    }
    replays[i] = bytes;
  }
  auto receipt = ctx.store.submit_result(match_result(request), unix_now());
  // The operator's one trace of a worker that cannot play: the match goes
  // back to the queue, and this says why.
  if (receipt.accepted && request.worker_failure)
    std::fprintf(stderr, "slotladder: match %lld came back from its worker unplayed: %s\n",
                 static_cast<long long>(request.match), request.error.c_str());
  if (receipt.set_aside)
    std::fprintf(stderr,
                 "slotladder: match %lld is set aside as failed, never to be rated: %d leases and no result "
                 "(the reasons are the lines above)\n",
                 static_cast<long long>(request.match), ctx.store.config().max_worker_failures);
  if (!receipt.accepted) {
    answer_json(res, Json{{"accepted", false}, {"duplicate", true}});
    return;
  }
  for (std::size_t i = 0; i < receipt.game_ids.size() && i < 2; ++i) {
    if (!replays[i]) continue;
    auto name = std::to_string(receipt.game_ids[i]) + ".jsonl.zst";
    write_replay(ctx.config.data_dir, name, *replays[i]);
    ctx.store.set_replay(receipt.game_ids[i], name);
  }
  if (receipt.refit_due && ctx.on_refit_due) ctx.on_refit_due();
  ctx.events.publish("result");
  answer_json(res, Json{{"accepted", true}});
}

}  // namespace

void add_worker_routes(httplib::Server& http, RouteContext& ctx) {
  http.Post("/api/lease", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {"worker"}, "leasing a match");
    auto request = checked(parse_lease_request(req.body));
    auto lease = ctx.store.lease(request.worker, unix_now());
    if (ctx.on_lease) ctx.on_lease(lease.has_value());
    if (!lease) {
      answer_json(res, Json{{"match", nullptr}, {"retry_after", 1}});
      return;
    }
    answer_json(res, lease_json(*lease));
  });

  http.Post("/api/heartbeat", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {"worker"}, "a heartbeat");
    auto request = checked(parse_heartbeat_request(req.body));
    answer_json(res, Json{{"deadline", ctx.store.heartbeat(request.match, request.lease, unix_now())}});
  });

  // A stopping worker gives back a match it will not finish.
  http.Post("/api/release", [&ctx](const httplib::Request& req, httplib::Response& res) {
    require_role(req, ctx, {"worker"}, "giving back a lease");
    auto request = checked(parse_heartbeat_request(req.body));
    answer_json(res, Json{{"released", ctx.store.release(request.match, request.lease, unix_now())}});
  });

  http.Post("/api/result", [&ctx](const httplib::Request& req, httplib::Response& res) { result(req, res, ctx); });
}

}  // namespace slotladder
