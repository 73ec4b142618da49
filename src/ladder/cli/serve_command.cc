// `slotladder serve`: one process that serves the API, keeps the queue,
// runs the matchmaker and the other background loops, and plays matches
// with N local workers that lease from its own loopback address.
#include <signal.h>
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "ladder/cli/commands.h"
#include "ladder/cli/listen_address.h"
#include "ladder/db/database.h"
#include "ladder/server/background_loops.h"
#include "ladder/server/clock.h"
#include "ladder/server/server.h"
#include "ladder/store/admin_commands.h"
#include "ladder/store/ladder_store.h"
#include "ladder/versions/version_folder.h"
#include "ladder/worker/worker.h"

namespace slotladder {

namespace {

struct ServeOptions {
  std::string data_dir;
  std::string listen = "127.0.0.1:8080";
  std::string db_url;
  int workers = 1;
  bool private_reads = false;
  double max_upload_mib = 16;
  int lease_seconds = 120;
  int refit_every = 200;
  int max_worker_failures = 5;
  int queue_target = 0;  // 0: twice the workers, at least 4
  int keep_last = 50;
  int keep_top = 10;
  double purge_days = 30;
  std::string cache_dir;
};

// The local workers' version cache when none is named: a fresh folder under
// /tmp, not under DIR. DIR is the owner's alone (0700), and a sandbox
// started by root plays as nobody, who must pass through every folder above
// a version's files.
std::string temporary_cache() {
  std::string path = (std::filesystem::temp_directory_path() / "slotladder-cache-XXXXXX").string();
  if (!::mkdtemp(path.data())) throw std::runtime_error("cannot make a cache folder under /tmp for the local workers");
  return path;
}

int serve(const ServeOptions& o) {
  auto address = parse_listen_address(o.listen);
  if (!address) throw std::runtime_error("--listen takes HOST:PORT, like 127.0.0.1:8080; got " + o.listen);
  // A daemon outlives whatever reads its log (and its HTTP clients): a
  // closed pipe or socket makes a write fail, not the server die. The
  // games' processes get the default back.
  ::signal(SIGPIPE, SIG_IGN);
  ::mkdir(o.data_dir.c_str(), 0700);
  AdminTarget target{o.data_dir, o.db_url};
  auto db = open_database(database_url(target));
  StoreConfig store_config;
  store_config.lease_seconds = o.lease_seconds;
  store_config.refit_every = o.refit_every;
  store_config.max_worker_failures = o.max_worker_failures;
  store_config.queue_target = o.queue_target > 0 ? o.queue_target : std::max(4, 2 * o.workers);
  LadderStore store(*db, store_config);
  clear_incoming(o.data_dir + "/versions");

  ServerConfig config;
  config.data_dir = o.data_dir;
  config.private_reads = o.private_reads;
  config.max_upload = static_cast<std::size_t>(o.max_upload_mib * 1024 * 1024);
  LoopConfig loop_config;
  loop_config.data_dir = o.data_dir;
  loop_config.keep_last = o.keep_last;
  loop_config.keep_top = o.keep_top;
  loop_config.purge_after_days = o.purge_days;
  MatchesQueued queued;  // before the loops, which tell it
  loop_config.on_queued = [&queued] { queued.notify(); };
  BackgroundLoops loops(store, loop_config);
  ServerHooks hooks;
  hooks.on_refit_due = [&loops] { loops.request_refit(); };
  hooks.on_lease = [&loops](bool got_one) { loops.lease_taken(got_one); };
  hooks.on_queued = [&queued] { queued.notify(); };
  LadderServer server(config, store, std::move(hooks));

  // SIGINT and SIGTERM are taken by this thread alone, with sigwait, so that
  // every thread started below leaves them blocked.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  loops.fill_before_serving(unix_now());
  int port = server.bind(address->host, address->port);
  std::printf("slotladder: serving http://%s:%d/api/ (%s)\n", address->host.c_str(), port, db->kind().c_str());
  std::fflush(stdout);
  std::thread http([&server] { server.serve(); });
  loops.start();

  std::atomic<bool> stop_workers{false};
  std::string made_cache;
  std::thread local_workers;
  if (o.workers > 0) {
    WorkerOptions w;
    w.server = "http://127.0.0.1:" + std::to_string(port);
    if (address->host != "0.0.0.0" && address->host != "127.0.0.1") w.server = "http://" + address->host + ":" + std::to_string(port);
    w.token = store.create_token(Role::worker, "local", unix_now());
    w.name = "local";
    w.jobs = o.workers;
    w.cache_dir = o.cache_dir.empty() ? temporary_cache() : o.cache_dir;
    if (o.cache_dir.empty()) made_cache = w.cache_dir;
    w.stop = &stop_workers;
    w.matches_queued = &queued;
    w.log = stderr_log("slotladder: local worker: ");
    local_workers = std::thread([w] {
      auto outcome = run_worker(w);
      if (outcome.end != WorkerEnd::stopped)
        std::fprintf(stderr, "slotladder: the local workers stopped: %s\n", outcome.message.c_str());
    });
  }

  int signal_number = 0;
  sigwait(&ending, &signal_number);
  std::fprintf(stderr, "slotladder: stopping (finishing the matches being played)\n");
  stop_workers = true;
  queued.notify();  // ends the waits for a match
  if (local_workers.joinable()) local_workers.join();
  loops.stop();
  server.stop();
  http.join();
  if (!made_cache.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(made_cache, ignored);
  }
  return 0;
}

}  // namespace

Command add_serve_command(CLI::App& app) {
  auto o = std::make_shared<ServeOptions>();
  auto* cmd = app.add_subcommand("serve", "Serve the ladder: its API, its queue and matchmaker, and local workers");
  cmd->add_option("--data", o->data_dir, "The data folder: ladder.db, versions/, replays/ (made 0700)")->required();
  cmd->add_option("--listen", o->listen, "HOST:PORT to serve on (port 0: any free port)")->capture_default_str();
  cmd->add_option("--db", o->db_url, "postgresql://... to keep the data in PostgreSQL instead of DIR/ladder.db");
  cmd->add_option("--workers", o->workers, "Local workers (matches played at once); 0: remote workers only")
      ->check(CLI::Range(0, 256))
      ->capture_default_str();
  cmd->add_flag("--private", o->private_reads, "Reads need a token too (the leaderboard, games, replays)");
  cmd->add_option("--max-upload", o->max_upload_mib, "A version's upload cap, MiB")
      ->check(CLI::Range(0.001, 4096.0))
      ->capture_default_str();
  cmd->add_option("--lease-seconds", o->lease_seconds, "A lease's length; workers heartbeat every quarter")
      ->check(CLI::Range(1, 86400))
      ->capture_default_str();
  cmd->add_option("--max-worker-failures", o->max_worker_failures,
                  "Leases of one match after which a worker failure sets it aside as failed, never rated")
      ->check(CLI::Range(1, 1000))
      ->capture_default_str();
  cmd->add_option("--refit-every", o->refit_every, "Results between two Bradley-Terry refits (0: on demand only)")
      ->check(CLI::Range(0, 100000000))
      ->capture_default_str();
  cmd->add_option("--queue-target", o->queue_target, "Rated matches kept queued (default: twice the workers, at least 4)")
      ->check(CLI::Range(1, 100000));
  cmd->add_option("--keep-last", o->keep_last, "Replays kept of each version's last games")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  cmd->add_option("--keep-top", o->keep_top, "Every replay of the top K versions is kept")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  cmd->add_option("--purge-days", o->purge_days, "Other replays are deleted after this many days")
      ->check(CLI::Range(0.0, 1e6))
      ->capture_default_str();
  cmd->add_option("--cache", o->cache_dir, "The local workers' version cache (default: a fresh folder under /tmp, removed at the end)");
  return {cmd, [o] { return serve(*o); }};
}

}  // namespace slotladder
