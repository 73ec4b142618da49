#include "ladder/worker/match_play.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "arena/base/arena_failure.h"
#include "arena/base/text.h"
#include "arena/game/game_job.h"
#include "arena/game/game_process.h"
#include "arena/host/files.h"
#include "arena/host/folder_files.h"
#include "arena/host/processes.h"
#include "arena/sandbox/sandbox_setup.h"
#include "arena/store/game_files.h"
#include "arena/store/game_record.h"
#include "arena/store/run_folder.h"
#include "arena/store/run_json.h"
#include "common/utf8_cut.h"
#include "ladder/versions/replay_zstd.h"

namespace slotladder {

namespace {

using slotarena::GameJob;

// How often a running game asks whether to go on.
constexpr double kPollSeconds = 0.25;

// A match's own run folder, removed with everything the games left in it.
struct MatchFolder {
  std::string path = slotarena::host::make_private_folder();
  MatchFolder() { slotarena::make_run_folder(path); }
  ~MatchFolder() { slotarena::host::remove_folder(path); }
  MatchFolder(const MatchFolder&) = delete;
  MatchFolder& operator=(const MatchFolder&) = delete;
};

struct GameEnd {
  std::optional<Json> record;  // the game's results.jsonl object
  std::string failure;         // why there is none
  bool abandoned = false;      // ended unfinished: the lease was lost, or the match given up
};

// Runs one game process to its end, asking `keep_playing` between; reads
// its record as the arena's supervisor does.
GameEnd run_game(const GameJob& job, const MatchSetup& setup, const std::function<bool()>& keep_playing) {
  namespace host = slotarena::host;
  host::StartOptions start;
  start.new_group = true;
  start.capture_output = true;
  start.capture_error = true;
  host::Started process;
  try {
    process = host::start({setup.game_program, slotarena::kGameCommand, slotarena::job_json(job).dump()}, start);
  } catch (const slotarena::ArenaFailure& f) {
    return {std::nullopt, f.text};
  }
  GameEnd end;
  std::string output, error;
  // The game process ends by closing its output; its players never held it.
  std::vector<int> open = {process.output_fd, process.error_fd};
  while (!open.empty()) {
    for (int fd : host::wait_readable(open, kPollSeconds)) {
      auto& into = fd == process.output_fd ? output : error;
      if (!host::read_available(fd, into)) open.erase(std::find(open.begin(), open.end(), fd));
    }
    if (!open.empty() && !keep_playing()) {
      end.abandoned = true;
      host::signal_group(process.pid, host::kKill);
      break;
    }
  }
  std::optional<host::Exit> exit;
  while (!(exit = host::wait_child(process.pid, kPollSeconds)))
    if (!end.abandoned && !keep_playing()) {
      end.abandoned = true;
      host::signal_group(process.pid, host::kKill);
    }
  // Whatever the game left in its process group goes with it.
  host::signal_group(process.pid, host::kKill);
  host::read_available(process.output_fd, output);
  host::read_available(process.error_fd, error);
  host::close_fd(process.output_fd);
  host::close_fd(process.error_fd);
  if (end.abandoned) {
    end.failure = "the lease was lost while the game ran";
    return end;
  }
  if (exit->status == 0 && exit->signal == 0) {
    try {
      auto line = slotarena::parse_json_or_throw(slotarena::first_line(output));
      if (slotarena::record_from_json(line).game == job.spec.game) {
        end.record = std::move(line);
        return end;
      }
    } catch (const Json::exception&) {
    }
  }
  end.failure = slotarena::first_line(error);
  if (end.failure.empty())
    end.failure = exit->signal ? "the game process ended by signal " + std::to_string(exit->signal)
                               : "the game process ended with status " + std::to_string(exit->status);
  return end;
}

// `text` with every byte that is not part of well-formed UTF-8 replaced
// by U+FFFD, so that the JSON it travels in is valid.
std::string valid_utf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool ok = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = slotduel::utf8_continuation(text[i + k]);
    if (ok && n >= 3) {  // no overlong forms, surrogates, or code points past U+10FFFF
      auto d = static_cast<unsigned char>(text[i + 1]);
      ok = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d > 0x9F) && !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d > 0x8F);
    }
    if (ok) {
      out.append(text, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

// The end of a standard error as a result carries it: valid UTF-8 whose
// JSON form (control bytes escaped to six) is at most `bytes`, so that the
// server, which caps what it is sent, takes it whatever a player wrote.
std::string stderr_tail(const std::string& text, std::size_t bytes) {
  std::string valid = valid_utf8(text.size() <= bytes ? text : text.substr(text.size() - bytes));
  std::size_t cost = 0, start = valid.size();
  while (start > 0) {
    auto c = static_cast<unsigned char>(valid[start - 1]);
    std::size_t size = c == '"' || c == '\\' || c == '\n' || c == '\t' || c == '\r' ? 2 : c < 0x20 ? 6 : 1;
    if (cost + size > bytes) break;
    cost += size;
    --start;
  }
  return std::string(slotduel::utf8_tail(valid, valid.size() - start));
}

// The end of one seat's standard error in one game of the match folder.
std::string seat_stderr(const std::string& run_dir, std::int64_t game, int seat) {
  auto text = slotarena::host::read_file_in(run_dir, slotarena::stderr_file_path(game, seat));
  return stderr_tail(text.value_or(""), kStderrTailBytes);
}

// The standard error a validation result shows its author: the seat that
// lost by failing, else seat 0's.
std::string validation_stderr(const Json& line, const std::string& run_dir) {
  auto record = slotarena::record_from_json(line);
  return seat_stderr(run_dir, 0, record.seats[0].failure || !record.seats[1].failure ? 0 : 1);
}

// Each seat's standard error in a game, for the seats that lost by a
// failure (a crash, a time-out, a start, invalid output): what the bot's
// page shows beside the failure.
std::array<std::optional<std::string>, 2> failed_seats_stderr(const Json& line, const std::string& run_dir,
                                                             std::int64_t game) {
  auto record = slotarena::record_from_json(line);
  std::array<std::optional<std::string>, 2> out;
  for (int seat : {0, 1}) {
    const auto& failure = record.seats[static_cast<std::size_t>(seat)].failure;
    if (failure && (*failure == slotarena::kLostCrash || *failure == slotarena::kLostTimeout ||
                    *failure == slotarena::kLostStart || *failure == slotarena::kLostInvalidOutput))
      out[static_cast<std::size_t>(seat)] = seat_stderr(run_dir, game, seat);
  }
  return out;
}

}  // namespace

MatchReport play_match(const Lease& lease, const std::vector<std::string>& folders, const MatchSetup& setup,
                       const std::function<bool()>& keep_playing) {
  MatchReport report;
  report.match = lease.match;
  report.lease = lease.token;
  try {
    MatchFolder folder;
    std::vector<slotarena::Player> players;
    for (std::size_t i = 0; i < lease.versions.size(); ++i)
      players.push_back({lease.versions[i].version, lease.versions[i].cmd, folders.at(i)});
    const bool validation = lease.kind == "validation";
    GameJob base;
    base.run_dir = folder.path;
    base.stderr_cap = setup.stderr_cap;
    base.replays = validation ? slotarena::ReplayPolicy::none : slotarena::ReplayPolicy::all;
    base.sandbox = setup.sandbox;
    if (setup.sandbox.enabled) {
      base.bwrap = setup.bwrap;
      base.private_paths = slotarena::private_paths(folder.path, players);
    }
    // Game 0 has seat a first, game 1 seat b; a validation match plays the
    // one check game of its version against itself.
    std::vector<std::array<slotarena::Player, 2>> games;
    if (validation) games.push_back({players.front(), players.front()});
    else games = {{players[0], players[1]}, {players[1], players[0]}};
    for (std::size_t g = 0; g < games.size(); ++g) {
      GameJob job = base;
      auto game = static_cast<std::int64_t>(g);
      job.spec = {game, 0, static_cast<int>(g), static_cast<int>(1 - g), lease.seed};
      job.seats = games[g];
      job.check = validation;
      auto end = run_game(job, setup, keep_playing);
      if (!end.record) {
        report.error = "game " + std::to_string(g) + " of match " + std::to_string(lease.match) +
                       " could not be played: " + end.failure;
        report.games.clear();
        report.replays.clear();
        report.seat_stderr.clear();
        return report;
      }
      if (validation) report.stderr_tail = validation_stderr(*end.record, folder.path);
      report.seat_stderr.push_back(failed_seats_stderr(*end.record, folder.path, game));
      std::optional<std::string> replay;
      if (!validation)
        if (auto lines = slotarena::host::read_file_in(folder.path, slotarena::replay_file_path(game)))
          replay = compress_replay(*lines);
      report.games.push_back(std::move(*end.record));
      report.replays.push_back(std::move(replay));
    }
    report.played = true;
  } catch (const slotarena::ArenaFailure& f) {
    report.error = "match " + std::to_string(lease.match) + " could not be played here: " + f.text;
  } catch (const std::exception& e) {
    report.error = "match " + std::to_string(lease.match) + " could not be played here: " + e.what();
  }
  return report;
}

}  // namespace slotladder
