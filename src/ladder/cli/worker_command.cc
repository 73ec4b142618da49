// `slotladder worker`: plays a ladder's matches from another machine.
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "ladder/cli/commands.h"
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

int work(WorkerOptions options) {
  if (options.cache_dir.empty()) options.cache_dir = default_cache();
  options.log = stderr_log("slotladder: worker: ");
  // A daemon outlives whatever reads its log: a closed pipe makes a line
  // fail, not the worker die. The games' processes get the default back.
  ::signal(SIGPIPE, SIG_IGN);
  // Ctrl-C or SIGTERM: no further lease; the matches being played are
  // finished and reported first.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  std::atomic<bool> stop{false};
  options.stop = &stop;
  WorkerOutcome outcome;
  std::atomic<bool> done{false};
  std::thread worker([&] {
    outcome = run_worker(options);
    done = true;
    ::kill(::getpid(), SIGTERM);  // wakes the sigwait below
  });
  int signal_number = 0;
  sigwait(&ending, &signal_number);
  stop = true;
  worker.join();
  std::fprintf(stderr, "slotladder: worker: %lld played, %lld worker failures\n",
               static_cast<long long>(outcome.played), static_cast<long long>(outcome.failures));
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
  auto* cmd = app.add_subcommand("worker", "Play a ladder's matches: lease, play in the sandbox, report");
  cmd->add_option("--server", o->server, "The ladder's address, like http://ladder.example:8080")->required();
  cmd->add_option("--token", o->token, "A worker token (slotladder admin token --role worker)")->required();
  cmd->add_option("-j,--jobs", o->jobs, "Matches played at once")->check(CLI::Range(1, 256))->capture_default_str();
  cmd->add_option("--name", o->name, "How the ladder lists this worker (default: host name and process id)");
  cmd->add_option("--cache", o->cache_dir, "Where versions are cached by hash (default ~/.cache/slotladder; as root /var/cache/slotladder)");
  cmd->add_option("--max-matches", o->max_matches, "Stop after this many matches (0: never)")->check(CLI::Range(0, 1000000000));
  return {cmd, [o] { return work(*o); }};
}

}  // namespace slotladder
