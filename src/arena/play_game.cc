// TEMPORARY RUNNER. Until the referee can run a match in-process and report
// each move to an observer, a game is played by starting the `slotduel`
// program itself (`-silent true match CMD0 CMD1`): the verdict line comes from
// its standard error, the result from its exit status, and the slot counts and
// turn from the verdict line. Per-move timing, CPU time per player and the
// moves hash need the observer and stay null until then; the in-process
// version replaces only this file.
#include "arena/play_game.h"

#include <filesystem>

#include "arena/arena_failure.h"
#include "arena/os.h"
#include "arena/stderr_capture.h"

namespace slotarena {

namespace {

// The seat that lost and how, with what a verdict line tells.
struct Ending {
  std::optional<std::array<int, 2>> slots;
  std::optional<int> turns;
};

Ending ending_of(const std::string& verdict) {
  Ending e;
  int a, b, turn, seat;
  char word[16];
  if (std::sscanf(verdict.c_str(), "!! player %d loses by invalid output at turn %d", &seat, &turn) == 2) {
    e.turns = turn;
  } else if (std::sscanf(verdict.c_str(), "!! draw by %d:%d after turn %d", &a, &b, &turn) == 3 ||
             std::sscanf(verdict.c_str(), "!! player %d %15s by %d:%d after turn %d", &seat, word, &a, &b, &turn) == 5) {
    e.slots = std::array<int, 2>{a, b};
    e.turns = turn;
  }
  return e;
}

const char* loss_kind(int status) {
  switch (status) {
    case 2:
    case 5: return kLostOnSlots;
    case 3:
    case 6: return kLostNoLiveSlot;
    case 4:
    case 7: return kLostInvalidOutput;
  }
  return nullptr;
}

std::string last_line(const std::string& text) {
  auto end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  auto start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Grace for players to leave after SIGTERM once the verdict is in.
constexpr double kGraceSeconds = 0.5;

}  // namespace

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string player_command(const std::string& cmd, const std::string& dir, const std::string& stderr_path) {
  std::string out;
  // `exec 2>` keeps the redirection for the rest of the shell, and the
  // command text stays last so that the referee's " 0" or " 1" lands on it.
  if (!stderr_path.empty()) out += "exec 2>" + shell_quote(stderr_path) + " && ";
  if (!dir.empty()) out += "cd " + shell_quote(dir) + " && ";
  return out + cmd;
}

std::string slotduel_path() {
  auto beside = std::filesystem::path(os::own_executable()).parent_path() / "slotduel";
  return beside.string();
}

std::string stderr_file_name(std::int64_t game, int seat) {
  return "game" + std::to_string(game) + "-seat" + std::to_string(seat) + ".txt";
}

GameRecord play_game(const GameJob& job) {
  GameRecord r;
  r.game = job.spec.game;
  r.pair = job.spec.pair;
  r.seed = job.spec.seed;
  r.host = os::host_name();
  r.start = os::utc_now();
  double started = os::monotonic_seconds();

  StderrCapture capture(job.run_dir + "/stderr", {stderr_file_name(r.game, 0), stderr_file_name(r.game, 1)},
                        job.stderr_cap);
  os::set_environment("SLOTARENA_SEED", std::to_string(job.spec.seed));
  std::vector<std::string> argv = {slotduel_path(), "-silent", "true", "match"};
  for (int seat = 0; seat < 2; ++seat) {
    const auto& player = job.seats[static_cast<std::size_t>(seat)];
    argv.push_back(player_command(with_seed(player.cmd, job.spec.seed), player.dir, capture.channel_path(seat)));
  }
  os::StartOptions options;
  options.capture_error = true;
  auto referee = os::start(argv, options);
  for (;;) {
    // Orphans adopted from the players may end first: reap them as they go.
    os::reap_ended_except({referee.pid});
    if (auto ended = os::peek_ended_child(); ended && *ended == referee.pid) break;
    if (os::wait_event(-1) == os::Event::interrupt) {
      os::end_descendants(kGraceSeconds);
      capture.finish();
      throw ArenaFailure{ArenaFailureKind::interrupted, "interrupted"};
    }
  }
  auto exit = os::reap(referee.pid);
  r.wall_seconds = os::monotonic_seconds() - started;
  os::end_descendants(kGraceSeconds);
  auto log = os::read_all(referee.error_fd);
  os::close_fd(referee.error_fd);
  auto files = capture.finish();
  r.end = os::utc_now();

  if (exit.status < 1 || exit.status > 7)
    throw infrastructure_error("the referee ended with " +
                               (exit.signal ? "signal " + std::to_string(exit.signal)
                                            : "status " + std::to_string(exit.status)) +
                               ": " + last_line(log));
  r.status = exit.status;
  r.verdict = last_line(log);
  auto ending = ending_of(r.verdict);
  r.slots = ending.slots;
  r.turns = ending.turns;
  int winner = winner_seat(r.status);
  for (int seat = 0; seat < 2; ++seat) {
    auto& s = r.seats[static_cast<std::size_t>(seat)];
    s.name = job.seats[static_cast<std::size_t>(seat)].name;
    if (winner >= 0 && winner != seat) s.failure = loss_kind(r.status);
    if (files[static_cast<std::size_t>(seat)]) s.stderr_file = "stderr/" + *files[static_cast<std::size_t>(seat)];
  }
  return r;
}

}  // namespace slotarena
