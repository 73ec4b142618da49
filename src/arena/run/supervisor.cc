#include "arena/run/supervisor.h"

#include <algorithm>
#include <cstdio>

#include "arena/base/arena_failure.h"
#include "arena/base/text.h"
#include "arena/game/game_process.h"
#include "arena/host/affinity.h"
#include "arena/host/descendants.h"
#include "arena/host/files.h"
#include "arena/host/processes.h"
#include "arena/host/signals.h"
#include "arena/run/player_check.h"
#include "arena/sandbox/sandbox_setup.h"
#include "arena/store/run_folder.h"
#include "channel/os.h"

namespace slotarena {

namespace {

struct Running {
  host::Started process;
  std::size_t job = 0;
  int slot = 0;  // which of the job slots it takes
};

// The lowest job slot no running game takes.
int free_slot(const std::vector<Running>& running) {
  for (int slot = 0;; ++slot)
    if (std::none_of(running.begin(), running.end(), [&](const Running& r) { return r.slot == slot; })) return slot;
}

// How long game processes get to end their games after SIGTERM before their
// groups are killed outright.
constexpr double kStopSeconds = 3.0;

// Ends a game process that has ended (unreaped): its group is still
// reserved while its leader is unreaped, so anything the process left in it
// goes with it. Reaps it, takes what its pipes still hold when asked, and
// closes them.
host::Exit end_game_process(const Running& game, std::string* output = nullptr, std::string* error = nullptr) {
  host::signal_group(game.process.pid, host::kKill);
  auto exit = host::reap(game.process.pid);
  if (output) host::read_available(game.process.output_fd, *output);
  if (error) host::read_available(game.process.error_fd, *error);
  host::close_fd(game.process.output_fd);
  host::close_fd(game.process.error_fd);
  return exit;
}

void stop_all(std::vector<Running>& running) {
  for (const auto& r : running) host::signal_process(r.process.pid, host::kTerminate);
  double deadline = slotduel::os::monotonic_seconds() + kStopSeconds;
  while (!running.empty() && slotduel::os::monotonic_seconds() < deadline) {
    while (auto pid = host::peek_ended_child()) {
      auto it = std::find_if(running.begin(), running.end(), [&](const Running& r) { return r.process.pid == *pid; });
      if (it == running.end()) {
        host::reap(*pid);
        continue;
      }
      end_game_process(*it);
      running.erase(it);
    }
    // A second Ctrl-C changes nothing: the stop is already under way.
    if (!running.empty()) host::wait_event(0.05);
  }
  for (const auto& r : running) {
    host::signal_group(r.process.pid, host::kKill);
    host::close_fd(r.process.output_fd);
    host::close_fd(r.process.error_fd);
  }
  running.clear();
  // Whatever a killed game process left behind was adopted by us.
  host::end_descendants(0.5);
}

}  // namespace

void prepare_supervisor() {
  host::take_signals_synchronously();
  if (auto refused = host::become_subreaper())
    std::fprintf(stderr,
                 "slotarena: warning: %s; processes that a player moves out of its game's process group may "
                 "outlive the game\n",
                 refused->c_str());
}

void run_game_processes(std::size_t count, const std::function<GameJob(std::size_t, int)>& job_at, int at_once,
                        double tick_seconds, const std::function<bool(EndedGame&&)>& on_end,
                        const std::function<void()>& on_tick) {
  std::vector<Running> running;
  std::size_t next = 0;
  bool starting = true;
  double next_tick = slotduel::os::monotonic_seconds() + tick_seconds;
  try {
    for (;;) {
      while (starting && next < count && static_cast<int>(running.size()) < at_once) {
        host::StartOptions start;
        start.new_group = true;
        start.capture_output = true;
        start.capture_error = true;
        int slot = free_slot(running);
        running.push_back({host::start(game_process_argv(job_at(next, slot)), start), next, slot});
        ++next;
      }
      if (running.empty()) break;
      auto event = host::wait_event(std::max(0.0, next_tick - slotduel::os::monotonic_seconds()));
      if (event == host::Event::interrupt) throw ArenaFailure{ArenaFailureKind::interrupted, "interrupted"};
      if (slotduel::os::monotonic_seconds() >= next_tick) {
        if (on_tick) on_tick();
        next_tick = slotduel::os::monotonic_seconds() + tick_seconds;
      }
      while (auto pid = host::peek_ended_child()) {
        auto it = std::find_if(running.begin(), running.end(), [&](const Running& r) { return r.process.pid == *pid; });
        if (it == running.end()) {
          host::reap(*pid);  // an orphan adopted from a game
          continue;
        }
        EndedGame ended;
        auto exit = end_game_process(*it, &ended.output, &ended.error);
        ended.job = it->job;
        ended.status = exit.status;
        ended.signal = exit.signal;
        running.erase(it);
        if (!on_end(std::move(ended))) starting = false;
      }
    }
  } catch (...) {
    // Nothing of the run outlives a failure to record it.
    stop_all(running);
    throw;
  }
}

int run_games(const PlanParams& plan, const std::vector<std::int64_t>& pending, const RunOptions& options,
              const SupervisorCallbacks& callbacks) {
  GameJob base;
  base.run_dir = options.dir;
  base.stderr_cap = options.stderr_cap;
  base.replays = options.replays;
  base.sandbox = options.sandbox;
  base.sandbox.enabled = sandboxed(options, plan.kind);
  if (base.sandbox.enabled && !pending.empty()) {
    base.private_paths = private_paths(options.dir, plan.players);
    base.bwrap = find_bubblewrap();
    for (const auto& warning : check_sandboxes(base.sandbox, base.bwrap, plan.players))
      std::fprintf(stderr, "slotarena: warning: %s\n", warning.c_str());
  }
  if (options.check_players && !pending.empty()) check_players(plan, pending, base, options, callbacks.on_tick);
  int failures = 0;
  // With --affinity, job slot i keeps its games on the i-th allowed core
  // (round the cores again when there are more slots): -j N games on N
  // distinct cores where there are N.
  std::vector<int> cores;
  if (options.affinity) cores = host::allowed_cores();
  auto job_at = [&](std::size_t i, int slot) {
    GameJob job = base;
    if (!cores.empty()) job.core = cores[static_cast<std::size_t>(slot) % cores.size()];
    job.spec = game_at(plan, pending[i]);
    job.seats = {plan.players[static_cast<std::size_t>(job.spec.seat0)],
                 plan.players[static_cast<std::size_t>(job.spec.seat1)]};
    // A link planted where the game writes stops the run here, named.
    check_game_files(options.dir, job.spec.game, options.replays != ReplayPolicy::none);
    return job;
  };
  auto on_end = [&](EndedGame&& ended) {
    auto spec = game_at(plan, pending[ended.job]);
    GameRecord record;
    Json line;
    bool recorded = false;
    if (ended.status == 0 && !ended.signal) {
      try {
        line = parse_json_or_throw(first_line(ended.output));
        record = record_from_json(line);
        recorded = record.game == spec.game;
      } catch (const Json::exception&) {
      }
    }
    // A recorded game's process says on its standard error only what it
    // could not clean up.
    if (recorded && !ended.error.empty()) std::fputs(ended.error.c_str(), stderr);
    if (!recorded) {
      ++failures;
      if (callbacks.on_failure) callbacks.on_failure(spec, game_process_failure(ended));
      return true;
    }
    return callbacks.on_record(record, line);
  };
  run_game_processes(pending.size(), job_at, options.jobs, options.tick_seconds, on_end, callbacks.on_tick);
  return failures;
}

std::string game_process_failure(const EndedGame& ended) {
  std::string why = first_line(ended.error);
  if (why.empty())
    why = ended.signal ? "ended by signal " + std::to_string(ended.signal)
                       : "ended with status " + std::to_string(ended.status);
  return why;
}

}  // namespace slotarena
