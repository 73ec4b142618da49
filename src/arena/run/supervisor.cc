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
#include "arena/sandbox/sandbox_setup.h"
#include "channel/os.h"

namespace slotarena {

namespace {

struct Running {
  host::Started process;
  GameSpec spec;
  int slot = 0;  // which of the -j job slots it takes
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

int run_games(const PlanParams& plan, const std::vector<std::int64_t>& pending, const RunOptions& options,
              const SupervisorCallbacks& callbacks) {
  std::vector<Running> running;
  std::size_t next = 0;
  bool starting = true;
  int failures = 0;
  std::string bwrap;
  std::vector<std::string> hidden;
  auto sandbox = options.sandbox;
  sandbox.enabled = sandboxed(options, plan.kind);
  if (sandbox.enabled && !pending.empty()) {
    hidden = private_paths(options.dir, plan.players);
    bwrap = find_bubblewrap();
    for (const auto& warning : check_sandboxes(sandbox, bwrap, plan.players))
      std::fprintf(stderr, "slotarena: warning: %s\n", warning.c_str());
  }
  // With --affinity, job slot i keeps its games on the i-th allowed core
  // (round the cores again when there are more slots): -j N games on N
  // distinct cores where there are N.
  std::vector<int> cores;
  if (options.affinity) cores = host::allowed_cores();
  double next_tick = slotduel::os::monotonic_seconds() + options.tick_seconds;
  try {
  for (;;) {
    while (starting && next < pending.size() && static_cast<int>(running.size()) < options.jobs) {
      GameJob job;
      job.spec = game_at(plan, pending[next++]);
      job.seats = {plan.players[static_cast<std::size_t>(job.spec.seat0)],
                   plan.players[static_cast<std::size_t>(job.spec.seat1)]};
      job.run_dir = options.dir;
      job.stderr_cap = options.stderr_cap;
      job.replays = options.replays;
      job.sandbox = sandbox;
      job.bwrap = bwrap;
      job.private_paths = hidden;
      int slot = free_slot(running);
      if (!cores.empty()) job.core = cores[static_cast<std::size_t>(slot) % cores.size()];
      host::StartOptions start;
      start.new_group = true;
      start.capture_output = true;
      start.capture_error = true;
      running.push_back({host::start(game_process_argv(job), start), job.spec, slot});
    }
    if (running.empty()) break;
    auto event = host::wait_event(std::max(0.0, next_tick - slotduel::os::monotonic_seconds()));
    if (event == host::Event::interrupt) throw ArenaFailure{ArenaFailureKind::interrupted, "interrupted"};
    if (slotduel::os::monotonic_seconds() >= next_tick) {
      if (callbacks.on_tick) callbacks.on_tick();
      next_tick = slotduel::os::monotonic_seconds() + options.tick_seconds;
    }
    while (auto pid = host::peek_ended_child()) {
      auto it = std::find_if(running.begin(), running.end(), [&](const Running& r) { return r.process.pid == *pid; });
      if (it == running.end()) {
        host::reap(*pid);  // an orphan adopted from a game
        continue;
      }
      std::string output, error;
      auto exit = end_game_process(*it, &output, &error);
      auto spec = it->spec;
      running.erase(it);
      GameRecord record;
      Json line;
      bool recorded = false;
      if (exit.status == 0) {
        try {
          line = Json::parse(first_line(output));
          record = record_from_json(line);
          recorded = record.game == spec.game;
        } catch (const Json::exception&) {
        }
      }
      // A recorded game's process says on its standard error only what it
      // could not clean up.
      if (recorded && !error.empty()) std::fputs(error.c_str(), stderr);
      if (!recorded) {
        ++failures;
        std::string why = first_line(error);
        if (why.empty())
          why = exit.signal ? "ended by signal " + std::to_string(exit.signal)
                            : "ended with status " + std::to_string(exit.status);
        if (callbacks.on_failure) callbacks.on_failure(spec, why);
        continue;
      }
      if (!callbacks.on_record(record, line)) starting = false;
    }
  }
  } catch (...) {
    // Nothing of the run outlives a failure to record it.
    stop_all(running);
    throw;
  }
  return failures;
}

}  // namespace slotarena
