// The workers' calls: lease a match, keep the lease, report the result
// (with the games' compressed replays).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

// How a replay not yet stored is named in DIR/replays (a stored one's name
// starts with its match's number).
constexpr std::string_view kReplayStaging = ".incoming-";

// Removes the staged replays a crashed server left behind.
void clear_staged_replays(const std::string& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  while (auto* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.substr(0, kReplayStaging.size()) == kReplayStaging) ::unlinkat(::dirfd(listing), entry->d_name, 0);
  }
  ::closedir(listing);
}

template <class T>
T checked(Checked<T> c) {
  if (!c.value) throw bad_request(c.problem);
  return std::move(*c.value);
}

UploadFailure replay_failure(const std::string& folder) {
  auto kind = errno == ENOSPC || errno == EDQUOT ? UploadFailure::Kind::no_space : UploadFailure::Kind::storage;
  return UploadFailure(kind, "cannot write a replay under " + folder + ": " + std::strerror(errno));
}

// Flushes a folder's entries (a file made, moved or removed in it) to disk.
bool sync_folder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return synced;
}

// A result's replays on their way to DIR/replays. Each is written whole to
// a temporary file before the result's transaction, so that a full disk
// refuses the result before any of it is stored; the transaction names the
// files with its games; and they are moved to those names once it has
// committed. A crash in between leaves temporary files (cleared at the next
// start) and games whose files are missing: the worker, which never had its
// answer, sends the result again, and that copy is moved into place. What
// was not moved is removed. The files' bytes reach the disk before the
// transaction, and the folder's new names before the answer: a result is
// acknowledged only once its replays would outlive a power cut.
class StagedReplays {
 public:
  explicit StagedReplays(std::string folder) : folder_(std::move(folder)) {}
  ~StagedReplays() {
    for (const auto& f : files_)
      if (!f.moved) ::unlink(f.temporary.c_str());
  }
  StagedReplays(const StagedReplays&) = delete;
  StagedReplays& operator=(const StagedReplays&) = delete;

  void stage(const std::string& name, const std::string& bytes) {
    // A new folder's own name is flushed in the data folder.
    if (::mkdir(folder_.c_str(), 0700) == 0 && !sync_folder(folder_.substr(0, folder_.rfind('/'))))
      throw replay_failure(folder_);
    std::string temporary = folder_ + "/" + std::string(kReplayStaging) + "XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw replay_failure(folder_);
    files_.push_back({temporary, name, false});
    std::size_t done = 0;
    while (done < bytes.size()) {
      auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        auto failure = replay_failure(folder_);
        ::close(fd);
        throw failure;
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
      auto failure = replay_failure(folder_);
      ::close(fd);
      throw failure;
    }
    if (::close(fd) != 0) throw replay_failure(folder_);
  }

  // Moves each file to its name, unless one is there already (a result sent
  // again whose first copy made it).
  // The folder is flushed even when every name was there already: the
  // first copy's answer may have been lost before its own flush.
  void publish() {
    for (auto& f : files_) {
      f.moved = ::renameat2(AT_FDCWD, f.temporary.c_str(), AT_FDCWD, (folder_ + "/" + f.name).c_str(),
                            RENAME_NOREPLACE) == 0;
      if (!f.moved && errno != EEXIST) throw replay_failure(folder_);
    }
    if (!files_.empty() && !sync_folder(folder_)) throw replay_failure(folder_);
  }

 private:
  struct File {
    std::string temporary;
    std::string name;
    bool moved;
  };
  std::string folder_;
  std::vector<File> files_;
};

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
  // Besides the records: the error or a validation's standard error, and
  // the standard error of each failing seat of two games.
  if (text.size() > ctx.config.max_json + kMaxStderrBytes * 6)
    throw too_large("the result's JSON is too large; send at most 64 KiB of stderr");
  auto request = checked(parse_result_request(text));
  auto result = match_result(request);
  std::vector<std::optional<std::string>> replay_files(request.games.size());
  // Each replay must unfold to a bounded size before it is kept.
  StagedReplays staged(ctx.config.data_dir + "/replays");
  for (int i = 0; i < 2 && !request.worker_failure; ++i) {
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
    // A match's result is accepted once: its games' names are its own.
    auto name = std::to_string(request.match) + "-" + std::to_string(i) + ".jsonl.zst";
    staged.stage(name, bytes);
    replay_files[static_cast<std::size_t>(i)] = name;
  }
  auto receipt = ctx.store.submit_result(result, unix_now(), replay_files, request.seat_stderr);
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
  staged.publish();
  if (!receipt.accepted) {
    answer_json(res, Json{{"accepted", false}, {"duplicate", true}});
    return;
  }
  // Back in the queue, to be played by another worker.
  if (request.worker_failure && !receipt.set_aside) tell_queued(ctx);
  if (receipt.refit_due && ctx.on_refit_due) ctx.on_refit_due();
  ctx.events.publish("result");
  answer_json(res, Json{{"accepted", true}});
}

}  // namespace

void add_worker_routes(httplib::Server& http, RouteContext& ctx) {
  clear_staged_replays(ctx.config.data_dir + "/replays");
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
    bool released = ctx.store.release(request.match, request.lease, unix_now());
    if (released) tell_queued(ctx);
    answer_json(res, Json{{"released", released}});
  });

  http.Post("/api/result", [&ctx](const httplib::Request& req, httplib::Response& res) { result(req, res, ctx); });
}

}  // namespace slotladder
