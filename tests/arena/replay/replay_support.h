// A scripted match played through the referee with a ReplayWriter attached:
// the replay a real game writes, with wall times from a clock that makes
// every move take 0.25 ms, so the file is the same on every run.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arena/replay/replay_writer.h"
#include "referee/match.h"

namespace slotarena {

// Gives `lines` in order, then the kind "3", which no move has.
inline slotduel::LineReader scripted_reader(std::vector<std::string> lines) {
  return [lines = std::move(lines), next = std::size_t{0}](slotduel::ReadBudget&) mutable {
    return next < lines.size() ? lines[next++] : std::string("3");
  };
}

// Plays the two scripts and writes the replay to `path`.
inline slotduel::MatchResult play_scripted(const std::string& path, std::vector<std::string> lines0,
                                           std::vector<std::string> lines1) {
  slotduel::Game game;
  slotduel::Settings settings;
  settings.silent = true;
  slotduel::OutStream log{};
  log.fd = ::open("/dev/null", O_WRONLY);
  double now = 0;
  ReplayHeader header{7, 4, 1234, {"builder", "tinkerer"}, {"./builder", "./tinkerer --seed {seed}"}};
  std::filesystem::path at(path);
  ReplayWriter writer(at.parent_path().string(), at.filename().string(), game, header, [&now] { return now += 0.25; });
  auto ignore = [](std::string_view) {};
  auto result = slotduel::run_match(game, settings, log, {scripted_reader(std::move(lines0)), ignore},
                                    {scripted_reader(std::move(lines1)), ignore}, writer);
  writer.finish(result);
  ::close(log.fd);
  return result;
}

// Player 0 wraps slot 0 in K ninety times (a field past the 256-character
// cap), then makes a number in slot 1 and attacks with it; player 1 makes
// errors, numbers and changes, and finally answers with no move.
inline std::vector<std::string> builder_script() {
  std::vector<std::string> lines;
  for (int i = 0; i < 90; ++i) lines.insert(lines.end(), {"1", "K", "0"});
  lines.insert(lines.end(), {"2", "1", "zero", "1", "succ", "1", "1", "dbl", "1", "1", "inc", "1", "1", "dec", "1"});
  return lines;
}

inline std::vector<std::string> tinkerer_script() {
  std::vector<std::string> lines = {"1", "inc", "5",  "2", "5", "zero", "1", "inc", "5", "1",  "succ", "5",
                                    "1", "dec", "5", "2", "9", "zero", "1", "K",   "9", "1", "put",  "9"};
  for (int i = 0; i < 85; ++i) lines.insert(lines.end(), {"1", "I", "200"});
  lines.insert(lines.end(), {"1", "inc", "201", "2", "77", "nosuchcard"});
  return lines;
}

inline std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace slotarena
