// `slotladder worker`: plays a ladder's matches from another machine.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ladder/cli/commands.h"
#include "ladder/cli/duration.h"
#include "ladder/worker/worker.h"

namespace slotladder {

namespace {

// As root, /var/cache/slotladder: the sandbox then plays as nobody, who
// must pass through every folder above the cache, and root's home is closed
// to others. Otherwise $XDG_CACHE_HOME/slotladder, else ~/.cache/slotladder.
std::string default_cache() {
  if (::geteuid() == 0) return "/var/cache/slotladder";
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/slotladder";
  if (const char* home = std::getenv("HOME"); home && *home == '/') return std::string(home) + "/.cache/slotladder";
  return "/tmp/slotladder-cache-" + std::to_string(::getuid());
}

// How long the worker may run, and how long its last matches may take.
struct Limits {
  std::optional<double> run_for;  // --for: seconds until no new lease is taken
  double grace = 20;              // --grace: seconds to finish, after which leases are given back
};

using Clock = std::chrono::steady_clock;

// Waits for SIGINT or SIGTERM (blocked in every thread) until `until`;
// true when one came.
bool signalled(const sigset_t& ending, std::optional<Clock::time_point> until) {
  for (;;) {
    int signal_number = 0;
    if (!until) {
      if (sigwait(&ending, &signal_number) == 0) return true;
      continue;
    }
    auto left = *until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    if (sigtimedwait(&ending, nullptr, &wait) >= 0) return true;
    if (errno == EAGAIN) return false;
  }
}

int work(WorkerOptions options, Limits limits) {
  if (options.cache_dir.empty()) options.cache_dir = default_cache();
  options.log = stderr_log("slotladder: worker: ");
  // A daemon outlives whatever reads its log: a closed pipe makes a line
  // fail, not the worker die. The games' processes get the default back.
  ::signal(SIGPIPE, SIG_IGN);
  // SIGTERM (systemd, Slurm, Kubernetes), Ctrl-C, or the end of --for: no
  // further lease; the matches being played are finished and reported, for
  // at most --grace seconds. Past that, or at a second signal, they are
  // ended and their leases given back to the server.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  std::atomic<bool> stop{false}, abandon{false};
  options.stop = &stop;
  options.abandon = &abandon;
  WorkerOutcome outcome;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    outcome = run_worker(options);
    done = true;
    ::kill(::getpid(), SIGTERM);  // wakes the wait below
  });
  std::optional<Clock::time_point> time_up;
  if (limits.run_for)
    time_up = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*limits.run_for));
  bool by_signal = signalled(ending, time_up);
  stop = true;
  if (!done) {
    std::fprintf(stderr, "slotladder: worker: %s: no new match; finishing the ones being played (at most %g s)\n",
                 by_signal ? "told to stop" : "its time is up", limits.grace);
    auto grace_over =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.grace));
    signalled(ending, grace_over);
    if (!done) {
      std::fprintf(stderr, "slotladder: worker: ending the matches still being played; their leases go back\n");
      abandon = true;
    }
  }
  worker.join();
  std::fprintf(stderr, "slotladder: worker: %lld played, %lld worker failures, %lld leases given back\n",
               static_cast<long long>(outcome.played), static_cast<long long>(outcome.failures),
               static_cast<long long>(outcome.released));
  switch (outcome.end) {
    case WorkerEnd::stopped: return 0;
    case WorkerEnd::unauthorized:
      std::fprintf(stderr, "slotladder: the server refused the token: %s\n", outcome.message.c_str());
      return 2;
    case WorkerEnd::failed:
      std::fprintf(stderr, "slotladder: %s\n", outcome.message.c_str());
      return 3;
  }
  return 3;
}

}  // namespace

Command add_worker_command(CLI::App& app) {
  auto o = std::make_shared<WorkerOptions>();
  auto limits = std::make_shared<Limits>();
  auto run_for = std::make_shared<std::string>();
  auto* cmd = app.add_subcommand("worker", "Play a ladder's matches: lease, play in the sandbox, report");
  // Both may come from the environment, so that a token stays out of
  // command lines that every user of the machine can list.
  cmd->add_option("--server", o->server, "The ladder's address, like http://ladder.example:8080")
      ->envname("SLOTLADDER_SERVER")
      ->required();
  cmd->add_option("--token", o->token, "A worker token (slotladder admin token --role worker)")
      ->envname("SLOTLADDER_TOKEN")
      ->required();
  cmd->add_option("-j,--jobs", o->jobs, "Matches played at once")->check(CLI::Range(1, 256))->capture_default_str();
  cmd->add_option("--name", o->name, "How the ladder lists this worker (default: host name and process id)");
  cmd->add_option("--cache", o->cache_dir, "Where versions are cached by hash (default ~/.cache/slotladder; as root /var/cache/slotladder)");
  cmd->add_option("--max-matches", o->max_matches, "Stop after this many matches (0: never)")->check(CLI::Range(0, 1000000000));
  cmd->add_option("--for", *run_for,
                  "Take no new match after this long (30s, 10m, 2h, 1d), finish the ones being played, and exit 0")
      ->check([](const std::string& text) {
        return parse_duration(text) ? std::string() : "not a duration like 30s, 10m, 2h or 1d: " + text;
      });
  cmd->add_option("--grace", limits->grace,
                  "Seconds the last matches may take once stopping (--for or SIGTERM); then their leases go back")
      ->check(CLI::Range(0.0, 86400.0))
      ->capture_default_str();
  return {cmd, [o, limits, run_for] {
            if (!run_for->empty()) limits->run_for = parse_duration(*run_for);
            return work(*o, *limits);
          }};
}

}  // namespace slotladder
