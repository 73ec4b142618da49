/*
 * Reads a shard written as "I/K" and lists its games by stepping through the plan's pairs K at a
 * time, starting at I.
 */
#include "arena/plan/shard.h"

#include <charconv>

namespace slotarena {

namespace {

std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Text left over after the digits, as in "3x", is refused, as is a number too large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return n;
}

}  // namespace

std::optional<Shard> parse_shard(const std::string& text) {
  auto slash = text.find('/');
  if (slash == std::string::npos) return std::nullopt;
  auto index = whole_number(std::string_view(text).substr(0, slash));
  auto count = whole_number(std::string_view(text).substr(slash + 1));
  if (!index || !count || *count < 1 || *index < 0 || *index > *count) return std::nullopt;
  // The count is known to be at least 1 here, so the remainder is defined; "4/4" becomes index 0.
  return Shard{*index % *count, *count};
}

std::vector<std::int64_t> shard_games(const PlanParams& plan, const Shard& shard) {
  std::vector<std::int64_t> games;
  auto total = game_count(plan);
  // Stepped without passing the last pair: a shard count may be near the
  // largest integer.
  for (auto pair = shard.index; pair < total / 2;) {
    games.push_back(2 * pair);
    games.push_back(2 * pair + 1);
    // With 10 pairs, shard 1 of 4 takes pairs 1, 5 and 9, then stops because 4 >= 10 - 9.
    if (shard.count >= total / 2 - pair) break;
    pair += shard.count;
  }
  return games;
}

}  // namespace slotarena
