#include "ladder/worker/worker.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "arena/base/arena_failure.h"
#include "arena/host/processes.h"
#include "arena/host/system.h"
#include "arena/sandbox/sandbox_setup.h"
#include "ladder/worker/api_client.h"
#include "ladder/worker/lease_keeper.h"
#include "ladder/worker/match_play.h"
#include "ladder/worker/version_cache.h"

namespace slotladder {

namespace {

// What the threads of one worker share.
class Worker {
 public:
  Worker(const WorkerOptions& options, VersionCache& cache, MatchSetup setup)
      : options_(options), cache_(cache), setup_(std::move(setup)) {}

  void run_thread();
  WorkerOutcome outcome() const {
    WorkerOutcome out;
    out.end = unauthorized_.empty() ? WorkerEnd::stopped : WorkerEnd::unauthorized;
    out.message = unauthorized_;
    out.played = played_;
    out.failures = failures_;
    out.released = released_;
    return out;
  }

 private:
  bool stopping() const { return quit_ || (options_.stop && options_.stop->load()); }
  // The matches held are given up, not finished (only on the caller's word:
  // the last of max_matches, or a refused token, lets the others finish).
  bool abandoning() const { return options_.abandon && options_.abandon->load(); }
  void log(const std::string& line) const {
    if (options_.log) options_.log(line);
  }
  // Takes one of the max_matches; false when none is left.
  bool reserve() {
    if (options_.max_matches <= 0) return true;
    if (reserved_.fetch_add(1) < options_.max_matches) return true;
    quit_ = true;
    return false;
  }
  void release() {
    if (options_.max_matches > 0) reserved_.fetch_sub(1);
  }
  void refuse_token(const std::string& why) {
    std::lock_guard lock(mutex_);
    if (unauthorized_.empty()) unauthorized_ = why;
    quit_ = true;
  }
  MatchReport play(const Lease& lease, ApiClient& client, const LeaseKeeper& keeper, bool& abandoned);
  void give_back(const Lease& lease, ApiClient& client);
  void proven_sandboxes(const std::vector<slotarena::Player>& players);

  const WorkerOptions& options_;
  VersionCache& cache_;
  MatchSetup setup_;
  std::atomic<bool> quit_{false};
  std::atomic<std::int64_t> reserved_{0};
  std::atomic<std::int64_t> played_{0};
  std::atomic<std::int64_t> failures_{0};
  std::atomic<std::int64_t> released_{0};
  std::mutex mutex_;
  std::string unauthorized_;
  std::mutex proving_;
  std::set<std::string> sandbox_proven_;  // versions whose sandbox was built once here (under proving_)
};

// A sandbox that cannot be built would make every game a loss by the rules
// (the player "does not start"): proven once per version, it is this
// machine's failure instead.
void Worker::proven_sandboxes(const std::vector<slotarena::Player>& players) {
  if (!setup_.sandbox.enabled) return;
  // One proof at a time: the proofs of one process name their control
  // groups alike.
  std::lock_guard proving(proving_);
  std::vector<slotarena::Player> unproven;
  for (const auto& p : players)
    if (!sandbox_proven_.count(p.name)) unproven.push_back(p);
  if (unproven.empty()) return;
  for (const auto& warning : slotarena::check_sandboxes(setup_.sandbox, setup_.bwrap, unproven))
    log("warning: " + warning);
  for (const auto& p : unproven) sandbox_proven_.insert(p.name);
}

MatchReport Worker::play(const Lease& lease, ApiClient& client, const LeaseKeeper& keeper, bool& abandoned) {
  MatchReport failure;
  failure.match = lease.match;
  failure.lease = lease.token;
  std::vector<std::string> folders;
  std::vector<slotarena::Player> players;
  try {
    for (const auto& v : lease.versions) {
      folders.push_back(cache_.files(v.version, client));
      players.push_back({v.version, v.cmd, folders.back()});
    }
    proven_sandboxes(players);
  } catch (const ApiStopped&) {
    abandoned = true;  // while a version was fetched
    return failure;
  } catch (const VersionUnavailable& e) {
    failure.error = e.what();
    return failure;
  } catch (const slotarena::ArenaFailure& f) {
    failure.error = "the sandbox cannot be built here: " + f.text;
    return failure;
  }
  if (keeper.lost()) return failure;  // while its versions were fetched: not worth starting
  auto keep_playing = [&] {
    if (abandoning()) {
      abandoned = true;
      return false;
    }
    return !keeper.lost();
  };
  return play_match(lease, folders, setup_, keep_playing);
}

// A match this worker will not finish goes back to the queue now, not when
// its lease runs out.
void Worker::give_back(const Lease& lease, ApiClient& client) {
  if (client.release(lease.match, lease.token)) {
    ++released_;
    log("match " + std::to_string(lease.match) + ": stopping; its lease was given back");
  } else {
    log("match " + std::to_string(lease.match) + ": stopping; the server did not take its lease back, which runs out");
  }
}

void Worker::run_thread() {
  ApiClientOptions api;
  api.server = options_.server;
  api.token = options_.token;
  api.worker_name = options_.name;
  api.retry = {options_.retry_first, options_.retry_max};
  api.timeout_seconds = options_.timeout_seconds;
  api.stop = [this] { return stopping(); };
  if (options_.abandon) api.abandon = [this] { return abandoning(); };
  ApiClient client(api);
  int refusals = 0;
  int failures_in_a_row = 0;
  while (!stopping() && reserve()) {
    std::optional<Lease> lease;
    try {
      double retry_after = 1;
      auto queued_before = options_.matches_queued ? options_.matches_queued->count() : 0;
      lease = client.lease(retry_after);
      refusals = 0;
      if (!lease) {
        release();
        if (options_.matches_queued)
          options_.matches_queued->wait(queued_before, retry_after, [this] { return stopping(); });
        else
          client.pause(retry_after);
        continue;
      }
    } catch (const ApiStopped&) {
      release();
      break;
    } catch (const ApiRefused& refused) {
      release();
      if (refused.status == 401 || refused.status == 403) {
        refuse_token(refused.what());
        break;
      }
      log(std::string("lease: ") + refused.what());
      client.pause(retry_delay(api.retry, ++refusals, std::nullopt));
      continue;
    }
    // Beats from the lease on, until the match is settled: given back,
    // refused, or its result taken.
    std::optional<LeaseKeeper> keeper(std::in_place, *lease, api);
    bool abandoned = false;
    auto report = play(*lease, client, *keeper, abandoned);
    bool lease_lost = keeper->lost();
    if (abandoned && !lease_lost) {
      keeper.reset();
      give_back(*lease, client);
      break;
    }
    if (lease_lost) {
      log("match " + std::to_string(lease->match) + ": the lease was lost while it was played; not reported");
      continue;
    }
    if (!report.played) log("match " + std::to_string(lease->match) + ": worker failure: " + report.error);
    failures_in_a_row = report.played ? 0 : failures_in_a_row + 1;
    try {
      std::string refusal;
      auto answer = client.send_result(report, &refusal);
      if (answer == ResultAnswer::lease_lost)
        log("match " + std::to_string(lease->match) + ": result refused, the lease is no longer this worker's (" +
            refusal + ")");
      else if (report.played)
        ++played_;
      else
        ++failures_;
    } catch (const ApiStopped&) {
      log("match " + std::to_string(lease->match) + ": stopped before the server took its result");
      keeper.reset();
      give_back(*lease, client);
      break;
    } catch (const ApiRefused& refused) {
      if (refused.status == 401 || refused.status == 403) {
        refuse_token(refused.what());
        break;
      }
      log("match " + std::to_string(lease->match) + ": result refused: " + refused.what());
    }
    keeper.reset();
    // A machine that fails every match should not take the queue's matches
    // as fast as it can fail them.
    if (failures_in_a_row > 0) client.pause(retry_delay(api.retry, failures_in_a_row, std::nullopt));
  }
}

// A sandbox started by root runs as nobody, who must pass through every
// folder above a version's files; otherwise every game would fail to start,
// and every match come back as a worker failure. Said once, at the start.
std::optional<std::string> sandbox_cannot_reach(const std::string& cache_dir,
                                                const slotarena::SandboxOptions& sandbox) {
  if (!sandbox.enabled || !slotarena::host::running_as_root()) return std::nullopt;
  std::error_code ec;
  auto path = std::filesystem::absolute(cache_dir, ec);
  for (auto folder = path.parent_path(); !ec; folder = folder.parent_path()) {
    auto perms = std::filesystem::status(folder, ec).permissions();
    if (!ec && (perms & std::filesystem::perms::others_exec) == std::filesystem::perms::none)
      return "the sandbox runs as nobody, who cannot pass through " + folder.string() + " to the cache folder " +
             cache_dir + ": let others through it (chmod o+x) or put the cache elsewhere";
    if (folder == folder.root_path()) break;
  }
  return std::nullopt;
}

bool preloading() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && *preload;
}

}  // namespace

std::string default_game_program(const std::string& own_executable, bool preloaded) {
  if (preloaded) return own_executable;
  auto beside = (std::filesystem::path(own_executable).parent_path() / kGameExecutable).string();
  std::error_code ec;
  if (std::filesystem::is_regular_file(beside, ec) && ::access(beside.c_str(), X_OK) == 0) return beside;
  return own_executable;
}

std::function<void(const std::string&)> stderr_log(std::string prefix) {
  return [prefix = std::move(prefix)](const std::string& line) {
    std::string whole = prefix + line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);  // one write: stderr is unbuffered
  };
}

WorkerOutcome run_worker(const WorkerOptions& options) {
  WorkerOutcome failed;
  failed.end = WorkerEnd::failed;
  if (options.server.empty() || options.cache_dir.empty() || options.jobs < 1) {
    failed.message = "a worker needs a server, a cache folder and at least one job";
    return failed;
  }
  MatchSetup setup;
  setup.game_program =
      options.game_program.empty() ? default_game_program(slotarena::host::own_executable(), preloading())
                                   : options.game_program;
  setup.sandbox = options.sandbox;
  setup.stderr_cap = options.stderr_cap;
  std::optional<VersionCache> cache;
  try {
    if (setup.sandbox.enabled) setup.bwrap = slotarena::find_bubblewrap();
    cache.emplace(options.cache_dir);
  } catch (const slotarena::ArenaFailure& f) {
    failed.message = f.text;
    return failed;
  } catch (const VersionUnavailable& e) {
    failed.message = e.what();
    return failed;
  }
  WorkerOptions named = options;
  if (named.name.empty())
    named.name = slotarena::host::host_name() + "-" + std::to_string(slotarena::host::process_id());
  if (auto blocked = sandbox_cannot_reach(options.cache_dir, setup.sandbox)) {
    failed.message = *blocked;
    return failed;
  }
  Worker worker(named, *cache, setup);
  std::vector<std::thread> threads;
  for (int j = 0; j < options.jobs; ++j) threads.emplace_back([&] { worker.run_thread(); });
  for (auto& t : threads) t.join();
  return worker.outcome();
}

}  // namespace slotladder
