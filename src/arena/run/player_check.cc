/*
 * Plays one short game of each player against itself and turns a loss that kept it from playing
 * into text saying what went wrong and what to change. check_players collects the distinct players
 * of the pending games, hands their jobs to run_game_processes and lets on_end judge each record.
 * A failing seat goes through check_failure_text, which joins how_it_failed, last_lines and
 * likely_fix. Those texts are thrown together once the last check game has ended, while a check
 * game without a usable record throws at once.
 */
#include "arena/run/player_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <set>

#include "arena/base/arena_failure.h"
#include "arena/base/text.h"
#include "arena/game/play_game.h"
#include "arena/host/files.h"
#include "arena/host/system.h"
#include "arena/run/supervisor.h"
#include "arena/sandbox/shell_words.h"
#include "arena/store/run_folder.h"
#include "arena/store/run_json.h"

namespace slotarena {

namespace fs = std::filesystem;

namespace {

// Enough of a player's standard error to hold the lines that say why.
constexpr std::int64_t kCheckStderrCap = 64 * 1024;
// Together these bound the player's own text in a message to 5 lines of 200 bytes, however much it
// wrote.
constexpr std::size_t kTailLines = 5;
constexpr std::size_t kTailLineBytes = 200;

// Only `text` is lowered, so `marker` has to be given in lower case. The unsigned char parameter
// keeps bytes from 0x80 up from reaching std::tolower as negative values, for which it is
// undefined.
bool mentions(const std::string& text, const char* marker) {
  std::string lower(text.size(), ' ');
  std::transform(text.begin(), text.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find(marker) != std::string::npos;
}

// The last lines of a player's standard error, cut short, with the bytes a
// terminal would act on shown as '?': the player is not trusted.
std::vector<std::string> last_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    auto line = text.substr(start, std::min(end - start, kTailLineBytes));
    for (auto& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    // Blank lines are dropped here, so they do not use up the five that are shown.
    if (!line.empty()) lines.push_back(line);
    // After a last line without a newline, `end` is the text's size, so this steps past it and
    // ends the loop.
    start = end + 1;
  }
  // Of 8 lines the first 3 go. With fewer than 5 the subtraction would point before the start,
  // hence the test.
  if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - kTailLines);
  return lines;
}

// Compares whole path components, so /usr/library is not within /usr/lib, as a plain prefix test
// would have it. A folder is within itself. A trailing slash leaves an empty last component in
// `folder`, which ends the comparison, so /data/ and /data give the same answer.
bool is_within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin(), f = folder.begin();
  for (; f != folder.end() && !f->empty(); ++f, ++p)
    if (p == path.end() || *p != *f) return false;
  return true;
}

// Whether the player's sandbox shows `path`: the system, its own folder and
// the --sandbox-ro paths; everything else (/tmp, /home, /opt...) is hidden.
bool sandbox_shows(const fs::path& path, const std::string& dir, const SandboxOptions& sandbox) {
  std::vector<std::string> shown(std::begin(kSystemPaths), std::end(kSystemPaths));
  shown.insert(shown.end(), {"/dev", "/proc", dir});
  shown.insert(shown.end(), sandbox.read_only.begin(), sandbox.read_only.end());
  return std::any_of(shown.begin(), shown.end(), [&](const std::string& s) { return is_within(path, s); });
}

// The host paths the command names (its words with a '/'), from its folder.
std::vector<fs::path> named_paths(const Player& player) {
  std::vector<fs::path> out;
  for (const auto& word : command_words(player.cmd)) {
    if (word.find('/') == std::string::npos || word.find('{') != std::string::npos) continue;
    // An absolute word replaces the folder in this join, a relative one extends it: from /p/bot,
    // ../lib/x becomes /p/lib/x. The '..' is resolved on the text alone, without following links.
    out.push_back((fs::path(player.dir) / word).lexically_normal());
  }
  return out;
}

// The program the command runs, when its first word names a path.
std::optional<fs::path> program_path(const Player& player) {
  auto words = command_words(player.cmd);
  if (words.empty() || words[0].find('/') == std::string::npos) return std::nullopt;
  return (fs::path(player.dir) / words[0]).lexically_normal();
}

// Needs seat.failure to be set, which check_players tests before it gets here. A failure other
// than the three named ones falls to the last line.
std::string how_it_failed(const SeatRecord& seat, const std::string& standard_error) {
  const auto& failure = *seat.failure;
  if (failure == kLostStart) {
    if (mentions(standard_error, "permission denied")) return "its program could not be run (permission denied)";
    return "its program did not start (not found)";
  }
  if (failure == kLostTimeout)
    return "it made no move within " + std::to_string(static_cast<int>(kCheckMoveSeconds)) + " s";
  if (failure == kLostCrash) {
    std::string how = "it died before its first move";
    // Should a seat carry both a limit and a signal, the limit is named, since it tells what to
    // change.
    if (seat.limit) return how + ", at the sandbox's " + *seat.limit + " limit";
    if (seat.signal) return how + " (signal " + std::to_string(*seat.signal) + ")";
    return how;
  }
  return "its first output was not a move";
}

// Takes the first cause that fits, so the order of the tests matters. Empty text means no advice,
// as after a crash at no limit, and check_failure_text then leaves the line out.
std::string likely_fix(const Player& player, const SeatRecord& seat, const std::string& standard_error,
                       const SandboxOptions& sandbox) {
  // A path the sandbox hides explains any failure.
  if (sandbox.enabled)
    for (const auto& path : named_paths(player)) {
      // With an error code, exists() answers false instead of throwing when the path cannot be
      // examined, and the path is passed over.
      std::error_code ec;
      if (!sandbox_shows(path, player.dir, sandbox) && fs::exists(path, ec))
        return "its command names " + path.string() + ", outside its folder " + player.dir +
               ", and the sandbox shows a player only its folder and the system: add --sandbox-ro " +
               path.parent_path().string() + " (or move the program into its folder)";
    }
  const auto& failure = *seat.failure;
  auto program = program_path(player);
  if (failure == kLostStart) {
    std::error_code ec;
    if (mentions(standard_error, "permission denied")) {
      auto name = program ? program->string() : "its program";
      if (sandbox.enabled && host::running_as_root())
        return "the sandbox runs as nobody: make " + name + " executable and its folders readable by others (chmod o+rx)";
      return "make it executable: chmod +x " + name;
    }
    if (!program) {
      auto words = command_words(player.cmd);
      return "install " + (words.empty() ? std::string("its program") : words[0]) + ", or name it by its path";
    }
    if (!fs::exists(*program, ec))
      return program->string() + " does not exist: check the command, which runs in the player's folder " +
             player.dir;
    // The file exists and still was not found when started, which is how a script fails when its
    // interpreter is missing.
    return "check the interpreter its first line (#!) names";
  }
  if (failure == kLostTimeout)
    return "seat 0 must write its move at once, seat 1 once it has read its opponent's; check that it flushes its "
           "output after each move";
  if (failure == kLostCrash && seat.limit) {
    // The flag of each limit is its name: --limit-memory, --limit-file-size...
    auto flag = "--limit-" + *seat.limit;
    std::replace(flag.begin(), flag.end(), '_', '-');
    if (*seat.limit == kLimitMemory) return "raise " + flag + " (runtimes such as the JVM, Node.js and Go reserve much)";
    return "raise " + flag;
  }
  return "";
}

// A fresh folder for the check games' standard error, removed with it.
struct CheckFolder {
  std::string path = host::make_private_folder();
  CheckFolder() { make_run_folder(path); }
  ~CheckFolder() { host::remove_folder(path); }
  // A copy's destructor would remove the folder while the original still uses it.
  CheckFolder(const CheckFolder&) = delete;
  CheckFolder& operator=(const CheckFolder&) = delete;
};

}  // namespace

std::string check_failure_text(const Player& player, const SeatRecord& seat, const std::string& standard_error,
                               const SandboxOptions& sandbox) {
  std::string text = "player " + player.name + " failed its check game: " + how_it_failed(seat, standard_error) + "\n";
  auto lines = last_lines(standard_error);
  if (lines.empty()) text += "  its standard error is empty\n";
  else text += "  its standard error ends:\n";
  for (const auto& line : lines) text += "    " + line + "\n";
  auto fix = likely_fix(player, seat, standard_error, sandbox);
  if (!fix.empty()) text += "  likely fix: " + fix + "\n";
  return text;
}

void check_players(const PlanParams& plan, const std::vector<std::int64_t>& pending, const GameJob& base,
                   const RunOptions& options, const std::function<void()>& on_tick) {
  // A set holds each player once, however many pending games it has, in rising order of index.
  std::set<int> seen;
  for (auto game : pending) {
    auto spec = game_at(plan, game);
    seen.insert({spec.seat0, spec.seat1});
  }
  std::vector<int> players(seen.begin(), seen.end());
  // `pending` must hold at least one game, or front() is undefined. The check games all share this
  // seed.
  auto seed = game_at(plan, pending.front()).seed;
  CheckFolder folder;
  // `i` counts the distinct players and players[i] leads back to the plan: when players 2 and 5
  // have games pending, job 1 is player 5. It also gives each check game a number of its own in
  // the shared folder. The job slot is not used.
  auto job_at = [&](std::size_t i, int) {
    const auto& player = plan.players[static_cast<std::size_t>(players[i])];
    GameJob job = base;
    job.spec = {static_cast<std::int64_t>(i), 0, players[i], players[i], seed};
    job.seats = {player, player};
    job.run_dir = folder.path;
    job.stderr_cap = kCheckStderrCap;
    job.replays = ReplayPolicy::none;
    job.check = true;
    return job;
  };
  std::vector<std::string> failed(players.size());
  auto on_end = [&](EndedGame&& ended) {
    const auto& player = plan.players[static_cast<std::size_t>(players[ended.job])];
    std::optional<GameRecord> record;
    if (ended.status == 0 && !ended.signal) {
      try {
        // A Json exception is swallowed so that `record` stays empty and the throw below reports
        // the failure.
        record = record_from_json(parse_json_or_throw(first_line(ended.output)));
      } catch (const Json::exception&) {
      }
    }
    // As after a game: what its process could not clean up.
    if (record && !ended.error.empty()) std::fputs(ended.error.c_str(), stderr);
    // Not counted against the player: throwing from here makes run_game_processes stop the check
    // games still running and pass the failure on.
    if (!record)
      throw infrastructure_error("the check game of player " + player.name +
                                 " could not be played: " + game_process_failure(ended));
    int winner = winner_seat(record->status);
    // Both seats moved (status 0), or the game ended on the board.
    if (record->status == 0 || winner < 0) return true;
    // Seats are 0 and 1, so 1 - winner is the loser.
    const auto& seat = record->seats[static_cast<std::size_t>(1 - winner)];
    if (!seat.failure || *seat.failure == kLostOnSlots || *seat.failure == kLostNoLiveSlot) return true;
    auto standard_error = seat.stderr_file ? read_whole_file(folder.path + "/" + *seat.stderr_file).value_or("") : "";
    failed[ended.job] = check_failure_text(player, seat, standard_error, base.sandbox);
    // True even after a failure, so the remaining players are still checked and one message can
    // name them all.
    return true;
  };
  run_game_processes(players.size(), job_at, options.jobs, options.tick_seconds, on_end, on_tick);
  std::string text;
  int count = 0;
  // `failed` is indexed by job, so the text follows the order of the players, not that in which
  // their games ended.
  for (const auto& f : failed)
    if (!f.empty()) {
      text += f;
      ++count;
    }
  if (count == 0) return;
  throw ArenaFailure{ArenaFailureKind::player_check,
                     std::string(count == 1 ? "a player" : std::to_string(count) + " players") +
                         " cannot play, so no game was played:\n" + text +
                         "fix the command or its folder and run the same command again, or play all the same with "
                         "--no-player-check"};
}

}  // namespace slotarena
