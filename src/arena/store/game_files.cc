/*
 * Builds the names of a game's files and tests whether a recorded path lies directly in a given
 * folder; the path functions put a fixed folder before what the name functions return.
 */
#include "arena/store/game_files.h"

#include "arena/base/run_path.h"

namespace slotarena {

namespace {

// "game12", or "game-12" with the separator "-".
std::string game_stem(std::int64_t game, const char* separator) {
  return std::string("game") + separator + std::to_string(game);
}

}  // namespace

std::string replays_folder(const std::string& dir) { return dir + "/replays"; }

std::string replay_file_name(std::int64_t game) { return game_stem(game, "-") + ".jsonl"; }

std::string stderr_file_name(std::int64_t game, int seat) {
  return game_stem(game, "") + "-seat" + std::to_string(seat) + ".txt";
}

std::string stderr_file_path(std::int64_t game, int seat) { return "stderr/" + stderr_file_name(game, seat); }

std::string replay_file_path(std::int64_t game) { return "replays/" + replay_file_name(game); }

bool is_file_directly_in(const std::string& path, const std::string& folder) {
  // The length test comes first to keep the slash's index in range; with folder "stderr" a path
  // needs 8 characters, so "stderr/" alone fails.
  if (path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 || path[folder.size()] != '/')
    return false;
  auto name = std::string_view(path).substr(folder.size() + 1);
  return name.find('/') == std::string_view::npos && is_plain_run_path(name);
}

}  // namespace slotarena
