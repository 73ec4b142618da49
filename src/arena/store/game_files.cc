#include "arena/store/game_files.h"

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

}  // namespace slotarena
