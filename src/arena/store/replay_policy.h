// Which games of a run keep a replay, and where replays go in the run folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/judging.h"

namespace slotarena {

enum class ReplayPolicy {
  none,
  failed,  // games lost by invalid output (which includes a timeout or a crash)
  all,
};

std::optional<ReplayPolicy> parse_replay_policy(std::string_view word);
std::string_view replay_policy_name(ReplayPolicy policy);

// Whether a game that ended this way keeps its replay.
bool keeps_replay(ReplayPolicy policy, slotduel::MatchEnd end);

// DIR/replays, and a game's file in it ("game-12.jsonl").
std::string replays_folder(const std::string& dir);
std::string replay_file_name(std::int64_t game);

}  // namespace slotarena
