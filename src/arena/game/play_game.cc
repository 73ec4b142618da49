#include "arena/game/play_game.h"

#include <filesystem>
#include <fstream>
#include <memory>

#include "arena/base/arena_failure.h"
#include "arena/game/game_replay.h"
#include "arena/game/move_timer.h"
#include "arena/game/moves_hash.h"
#include "arena/game/observer_fanout.h"
#include "arena/game/stderr_capture.h"
#include "arena/host/affinity.h"
#include "arena/host/descendants.h"
#include "arena/host/files.h"
#include "arena/host/folder_files.h"
#include "arena/host/processes.h"
#include "arena/host/signals.h"
#include "arena/host/system.h"
#include "arena/sandbox/sandbox_setup.h"
#include "arena/sandbox/shell_words.h"
#include "arena/store/game_files.h"
#include "channel/os.h"
#include "channel/player_process.h"
#include "channel/stream_set.h"
#include "frontend/match_status.h"
#include "referee/match.h"
#include "referee/player_io.h"

namespace slotarena {

namespace {

// Grace for players to leave after SIGTERM once the verdict is in.
constexpr double kGraceSeconds = 0.5;
// How long a player whose output ended gets to end, so that a crash can be
// told from a player that merely closed its output.
constexpr double kEndingSeconds = 0.2;

const char* loss_kind(slotduel::MatchEnd end) {
  switch (end) {
    case slotduel::MatchEnd::more_live_slots: return kLostOnSlots;
    case slotduel::MatchEnd::no_live_slot: return kLostNoLiveSlot;
    case slotduel::MatchEnd::invalid_output: return kLostInvalidOutput;
    case slotduel::MatchEnd::draw: break;
  }
  return nullptr;
}

bool timed_out(const slotduel::Failure& f) { return f.kind == slotduel::FailureKind::input_timed_out; }

// The signal that ended the player's program: the shell's own, or the one
// the shell reports by exiting with 128 plus its number.
std::optional<int> crash_signal(const host::Exit& exit) {
  if (exit.signal) return exit.signal;
  if (exit.status > 128 && exit.status < 128 + 65) return exit.status - 128;
  return std::nullopt;
}

// Remembers the last outcome, which tells how a lost-by-invalid-output
// player failed, and how many moves each seat made.
class LastOutcome : public slotduel::MatchObserver {
 public:
  void after_move(int, const slotduel::TurnOutcome& outcome) override {
    failure_ = outcome.failure;
    if (outcome.move) ++moves_[static_cast<std::size_t>(outcome.player)];
  }
  const std::optional<slotduel::Failure>& failure() const { return failure_; }
  int moves(int seat) const { return moves_[static_cast<std::size_t>(seat)]; }

 private:
  std::optional<slotduel::Failure> failure_;
  std::array<int, 2> moves_{};
};

// Ends a check game once both seats have made a move: the match is left by
// throwing this observer's signal through it.
class CheckCutoff : public slotduel::MatchObserver {
 public:
  struct BothMoved {};
  explicit CheckCutoff(const LastOutcome& last) : last_(last) {}
  void after_move(int, const slotduel::TurnOutcome&) override {
    if (last_.moves(0) > 0 && last_.moves(1) > 0) throw BothMoved{};
  }

 private:
  const LastOutcome& last_;
};

// The statuses by which the shell says it could not run the program.
bool shell_could_not_run(const host::Exit& exit) { return !exit.signal && (exit.status == 126 || exit.status == 127); }

// Fills in how the losing seat failed: the rule verdict says invalid
// output; the cause may be a timeout, a crash by signal, or, for a seat
// that never moved, a program that never started.
// Returns how the player's program ended, when it has.
std::optional<host::Exit> record_invalid_output(SeatRecord& seat, int pid, const LastOutcome& last, int seat_number) {
  const auto& failure = last.failure();
  seat.failure = kLostInvalidOutput;
  if (failure && timed_out(*failure)) {
    seat.failure = kLostTimeout;
    return std::nullopt;
  }
  bool ended = failure && failure->kind != slotduel::FailureKind::failure;
  auto exit = host::wait_child(pid, ended ? kEndingSeconds : 0);
  if (!exit) return std::nullopt;
  if (auto signal = crash_signal(*exit)) {
    seat.failure = kLostCrash;
    seat.signal = *signal;
  } else if (last.moves(seat_number) == 0 && shell_could_not_run(*exit)) {
    seat.failure = kLostStart;
  }
  return exit;
}

// A player started as `slotduel match` starts one, the system's shell on the
// command text, but without the signals this process blocks.
slotduel::os::ProgramStart through_shell(const std::string& command) {
  slotduel::os::ProgramStart program;
  program.argv = {"/bin/sh", "-c", command};
  return program;
}

// A sandboxed player whose program ended early may have died from one of its
// limits: then it lost as a crash, and the record says which limit.
void record_limit(SeatRecord& seat, const host::Exit& exit, const SandboxLimits& limits, const SeatSandbox& sandbox,
                  const std::string& stderr_text) {
  auto signal = crash_signal(exit);
  SandboxEnd end{signal, signal.has_value() || exit.status != 0, seat.cpu_seconds.value_or(0), sandbox.memory_killed(),
                 stderr_text};
  auto limit = limit_hit(limits, end);
  if (!limit) return;
  seat.failure = kLostCrash;
  seat.limit = *limit;
}

void fill_times(SeatRecord& seat, const SeatTimes& t, double cpu_seconds) {
  seat.cpu_seconds = cpu_seconds;
  if (t.moves == 0) return;
  seat.move_wall_max = t.wall_max;
  seat.move_wall_mean = t.wall_sum / t.moves;
  seat.move_cpu_max = t.cpu_max;
  seat.move_cpu_mean = t.cpu_sum / t.moves;
}

}  // namespace

std::string slotduel_path() {
  auto beside = std::filesystem::path(host::own_executable()).parent_path() / "slotduel";
  return beside.string();
}

GameRecord play_game(const GameJob& job, std::vector<std::string>* warnings, slotduel::MatchObserver* extra) {
  GameRecord r;
  r.game = job.spec.game;
  r.pair = job.spec.pair;
  r.seed = job.spec.seed;
  r.host = host::host_name();
  r.start = host::utc_now();
  // Before any player starts: they inherit the mask.
  if (job.core) host::pin_to_core(*job.core);
  double started = slotduel::os::monotonic_seconds();

  StderrCapture capture(job.run_dir, {stderr_file_path(r.game, 0), stderr_file_path(r.game, 1)}, job.stderr_cap);
  host::set_environment("SLOTARENA_SEED", std::to_string(job.spec.seed));
  // An interrupt cannot wait for the match: the players are killed, which
  // ends it at the next read or write, and the game is given up below.
  host::InterruptWatch interrupt(host::kill_descendants);

  slotduel::Settings settings;
  settings.silent = true;
  if (job.check) settings.turn_time_limit = kCheckMoveSeconds;
  // The players' pipes, closed when the game is over.
  slotduel::StreamSet streams;
  std::vector<slotduel::PlayerLink> links;
  // Outlive the players: each holds its seat's control group.
  std::array<std::unique_ptr<SeatSandbox>, 2> sandboxes;
  std::optional<MoveTimer> timer;
  MovesHash hash;
  LastOutcome last;
  CheckCutoff cutoff(last);
  bool both_moved = false;
  slotduel::MatchResult result;
  try {
    // As `slotduel match` does, before any player runs: none may reach into
    // this process's pipes.
    slotduel::os::seal_process();
    for (int seat = 0; seat < 2; ++seat) {
      const auto& player = job.seats[static_cast<std::size_t>(seat)];
      auto command = player_command(with_seed(player.cmd, job.spec.seed), player.dir) + " " + std::to_string(seat);
      auto& sandbox = sandboxes[static_cast<std::size_t>(seat)];
      if (job.sandbox.enabled)
        sandbox = std::make_unique<SeatSandbox>(job.sandbox, job.bwrap, player.dir, job.private_paths,
                                                "slotarena-" + std::to_string(host::process_id()) + "-seat" +
                                                    std::to_string(seat));
      auto program = sandbox ? sandbox->program(command) : through_shell(command);
      program.error_fd = capture.channel(seat);
      links.push_back(slotduel::open_program(streams, program));
    }
    slotduel::os::take_over_broken_pipe();
    // An interrupt while the players were starting may have missed one.
    if (interrupt.fired()) host::kill_descendants();

    timer.emplace(links[0].pid, links[1].pid);
    ObserverFanout observers;
    observers.add(&*timer);
    observers.add(&hash);
    observers.add(&last);
    if (job.check) observers.add(&cutoff);
    observers.add(extra);
    slotduel::Game game;
    GameReplay replay(job, game);
    observers.add(&replay);
    slotduel::OutStream& log = slotduel::standard_error();
    try {
      result = slotduel::run_match(game, settings, log, slotduel::player_io(links[0], settings, log),
                                   slotduel::player_io(links[1], settings, log), observers);
      replay.finish(result);
    } catch (const CheckCutoff::BothMoved&) {
      both_moved = true;
    }
  } catch (const slotduel::Failure& f) {
    host::end_descendants(kGraceSeconds);
    throw infrastructure_error("the referee failed: " + slotduel::failure_text(f));
  }
  r.wall_seconds = slotduel::os::monotonic_seconds() - started;

  if (interrupt.fired()) {
    host::end_descendants(kGraceSeconds);
    capture.finish();
    throw ArenaFailure{ArenaFailureKind::interrupted, "interrupted"};
  }
  if (!both_moved) {
    auto verdict = slotduel::verdict_line(result);
    r.verdict = verdict.substr(0, verdict.size() - 1);
    r.status = slotduel::match_status(result);
    r.slots = std::array<int, 2>{result.live[0], result.live[1]};
    r.turns = result.turn;
  }
  r.moves_hash = hash.text();
  for (int seat = 0; seat < 2; ++seat) {
    auto& s = r.seats[static_cast<std::size_t>(seat)];
    s.name = job.seats[static_cast<std::size_t>(seat)].name;
    fill_times(s, timer->times(seat), timer->cpu_seconds(seat));
  }
  std::optional<host::Exit> loser_exit;
  if (result.winner >= 0) {
    int loser = 1 - result.winner;
    auto& s = r.seats[static_cast<std::size_t>(loser)];
    if (result.end == slotduel::MatchEnd::invalid_output)
      loser_exit = record_invalid_output(s, links[static_cast<std::size_t>(loser)].pid, last, loser);
    else
      s.failure = loss_kind(result.end);
  }

  host::end_descendants(kGraceSeconds);
  auto files = capture.finish();
  r.end = host::utc_now();
  for (int seat = 0; seat < 2; ++seat)
    if (files[static_cast<std::size_t>(seat)])
      r.seats[static_cast<std::size_t>(seat)].stderr_file = *files[static_cast<std::size_t>(seat)];
  if (loser_exit && job.sandbox.enabled) {
    int loser = 1 - result.winner;
    auto& s = r.seats[static_cast<std::size_t>(loser)];
    auto text = s.stderr_file ? host::read_file_in(job.run_dir, *s.stderr_file) : std::nullopt;
    record_limit(s, *loser_exit, job.sandbox.limits, *sandboxes[static_cast<std::size_t>(loser)], text.value_or(""));
  }
  for (auto& sandbox : sandboxes)
    if (sandbox)
      for (auto& w : sandbox->clean_up())
        if (warnings) warnings->push_back(std::move(w));
  return r;
}

}  // namespace slotarena
