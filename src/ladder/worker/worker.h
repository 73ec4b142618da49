// The ladder's worker: leases matches from a ladder server over HTTP, plays
// each with the arena's own game process in the arena's sandbox, and reports
// the result, heartbeating the lease while it plays. `slotladder worker` runs
// it against a remote server, `slotladder serve --workers N` against its own
// loopback address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "arena/sandbox/sandbox.h"
#include "ladder/worker/matches_queued.h"

namespace slotladder {

struct WorkerOptions {
  std::string server;  // "http://127.0.0.1:8080"
  std::string token;   // a worker (or admin) token
  std::string name;    // how the server lists this worker; the host name and process id when empty
  int jobs = 1;        // matches played at a time, one thread each
  // Where versions are cached by hash (made when missing). When the worker
  // runs as root the sandbox runs as nobody, so every folder above it must
  // let others through (o+x).
  std::string cache_dir;
  // The program that plays one game when started as `PROGRAM __game JOB`
  // (slotladder, slotladder-game and slotarena all answer it). When empty:
  // the slotladder-game beside this executable, else this executable.
  std::string game_program;
  // The players' sandbox. Always on for a ladder's untrusted versions; its
  // limits and the host paths shown read-only (runtimes) are the host's to
  // choose.
  slotarena::SandboxOptions sandbox = default_sandbox();
  std::int64_t stderr_cap = 1 << 20;  // bytes kept of each seat's standard error per game
  // Set by the caller to stop: no further match is leased; the matches being
  // played are finished and reported first.
  const std::atomic<bool>* stop = nullptr;
  // Set by the caller to end now: the games being played are ended and their
  // leases given back to the server (POST /api/release), unrated, for
  // another worker to play; results not yet taken are no longer retried.
  // Unset: only `stop` (which then ends the retries too).
  const std::atomic<bool>* abandon = nullptr;
  // Stop after this many matches reported by all threads together (0: never),
  // for tests and benches.
  std::int64_t max_matches = 0;
  // Waits between calls that could not reach the server, or that it answered
  // 503: doubled each time from `retry_first` up to `retry_max` seconds (a
  // Retry-After header takes precedence, up to ten minutes). Lease calls
  // that find nothing queued wait what the server says.
  double retry_first = 0.5;
  double retry_max = 30;
  double timeout_seconds = 30;  // of one HTTP call
  // Set by a server that runs its own workers: a lease that found nothing
  // queued waits for its word (or the stop) rather than the retry_after.
  const MatchesQueued* matches_queued = nullptr;
  // What the worker does, one line at a time (a match it could not play, a
  // result the server refused); may be called from any of its threads.
  std::function<void(const std::string&)> log;

  static slotarena::SandboxOptions default_sandbox() {
    slotarena::SandboxOptions s;
    s.enabled = true;
    return s;
  }
};

enum class WorkerEnd {
  stopped,       // the stop flag was set, or max_matches reached
  unauthorized,  // the server refused the token (401 or 403)
  failed,        // this machine cannot play (no bubblewrap, no cache folder...)
};

struct WorkerOutcome {
  WorkerEnd end = WorkerEnd::stopped;
  std::string message;          // why, for unauthorized and failed
  std::int64_t played = 0;      // matches reported as played
  std::int64_t failures = 0;    // matches reported as worker failures
  std::int64_t released = 0;    // leases given back unplayed (abandon)
};

// The game program a worker starts when none is named: kGameExecutable in
// `own_executable`'s folder when it is there and may be run, else
// `own_executable` itself. The small static one starts a game several times
// faster than the whole ladder, whose libraries load at every start; but a
// static program ignores LD_PRELOAD, so a worker started with libraries
// preloaded (a clock shifted by faketime, a profiler) plays its games with
// its own executable, under them as well.
inline constexpr const char* kGameExecutable = "slotladder-game";
std::string default_game_program(const std::string& own_executable, bool preloaded);

// Runs until stopped; never throws for what a server or a game does.
WorkerOutcome run_worker(const WorkerOptions& options);

// A WorkerOptions::log that writes each line to standard error after
// `prefix`, whole (lines of several threads never interleave).
std::function<void(const std::string&)> stderr_log(std::string prefix);

}  // namespace slotladder
