#include "ladder/worker/match_play.h"

#include <algorithm>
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
#include "arena/store/run_folder.h"
#include "arena/store/run_json.h"
#include "ladder/versions/replay_zstd.h"

namespace slotladder {

namespace {

using slotarena::GameJob;

constexpr double kBeatSeconds = 0.25;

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
  bool abandoned = false;      // the lease was lost while it ran
};

// Runs one game process to its end, calling `beat` between; reads its
// record as the arena's supervisor does.
GameEnd run_game(const GameJob& job, const MatchSetup& setup, const std::function<bool()>& beat) {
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
    for (int fd : host::wait_readable(open, kBeatSeconds)) {
      auto& into = fd == process.output_fd ? output : error;
      if (!host::read_available(fd, into)) open.erase(std::find(open.begin(), open.end(), fd));
    }
    if (!open.empty() && !beat()) {
      end.abandoned = true;
      host::signal_group(process.pid, host::kKill);
      break;
    }
  }
  std::optional<host::Exit> exit;
  while (!(exit = host::wait_child(process.pid, kBeatSeconds)))
    if (!end.abandoned && !beat()) {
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

// The end of a text, at most `bytes` of it.
std::string tail(const std::string& text, std::size_t bytes) {
  return text.size() <= bytes ? text : text.substr(text.size() - bytes);
}

// The standard error a validation result shows its author: the seat that
// lost by failing, else seat 0's.
std::string validation_stderr(const Json& line, const std::string& run_dir) {
  auto record = slotarena::record_from_json(line);
  int seat = record.seats[0].failure || !record.seats[1].failure ? 0 : 1;
  auto text = slotarena::host::read_file_in(run_dir, slotarena::stderr_file_path(0, seat));
  return tail(text.value_or(""), kStderrTailBytes);
}

}  // namespace

MatchReport play_match(const Lease& lease, const std::vector<std::string>& folders, const MatchSetup& setup,
                       const std::function<bool()>& beat) {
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
      auto end = run_game(job, setup, beat);
      if (!end.record) {
        report.error = "game " + std::to_string(g) + " of match " + std::to_string(lease.match) +
                       " could not be played: " + end.failure;
        report.games.clear();
        report.replays.clear();
        return report;
      }
      if (validation) report.stderr_tail = validation_stderr(*end.record, folder.path);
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
