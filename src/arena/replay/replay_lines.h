// The lines of a replay (JSON lines, format version 1: see
// docs/replay-format.md) as the engine's outcomes make them. The writer and
// the checker build them with the same code, so a check compares what a game
// recorded with what replaying it makes, key by key.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "referee/match.h"
#include "rules/game.h"
#include "rules/play.h"

namespace slotarena {

using ReplayJson = nlohmann::ordered_json;

inline constexpr const char* kReplayFormat = "slotduel-replay";
inline constexpr int kReplayVersion = 1;
// Fields longer than this are cut and marked with "...".
inline constexpr std::size_t kReplayFieldCap = 256;
// A full board follows player 1's move in every turn that is a multiple of it.
inline constexpr int kReplayBoardEvery = 1000;

struct ReplayHeader {
  std::int64_t game = 0;
  std::int64_t pair = 0;
  std::uint32_t seed = 0;
  std::array<std::string, 2> players;   // by seat
  std::array<std::string, 2> commands;
};

ReplayJson header_line(const ReplayHeader& h);

// A field's printed form, capped.
std::string replay_field(slotduel::Value* v);

// Tells a field change from a vitality-only change: the game reports a slot
// as changed when either differs, so the last field seen in each slot is kept
// here. Fields are compared by identity, as the game compares them.
class FieldShadow {
 public:
  explicit FieldShadow(slotduel::Game& game);
  // [side, slot, vitality] or [side, slot, vitality, "field"]; notes the field.
  ReplayJson change(const slotduel::SlotChange& c);

 private:
  std::array<const slotduel::Value*, 2 * slotduel::slot_count> fields_{};
};

// The move line of player outcome.player's turn k; without a wall time when
// `ms` is none (a check compares everything else).
ReplayJson move_line(int k, const slotduel::TurnOutcome& outcome, FieldShadow& shadow,
                     std::optional<double> ms = std::nullopt);

// The board line after turn k.
ReplayJson board_line(int k, slotduel::Game& game);

ReplayJson end_line(const slotduel::MatchResult& result);

// A board line is due after this move.
inline bool board_due(int k, int p) { return p == 1 && k % kReplayBoardEvery == 0; }

// One line as written: compact, invalid UTF-8 replaced, with its line feed.
std::string line_text(const ReplayJson& line);

}  // namespace slotarena
