// Rating histories, kept with the match log: each logged match holds both
// its versions' ratings as the match left them, written with its result and
// rewritten by a recompute, with the rating code that replays the log. A
// version's history is then read through the seats' indexes, in proportion
// to its own matches, and never by a replay of the whole log.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/rating/rating_policy.h"
#include "ladder/store/match_log.h"
#include "ladder/store/records.h"

namespace slotladder {

// The histories of `versions`: each starts at its activation, then has a
// point after each of its logged matches (versions never activated have
// none). None at all when a logged match of theirs has no ratings kept (a
// ladder made before they were), so that the caller writes them first.
std::optional<std::map<std::string, std::vector<RatingPoint>>> read_rating_histories(
    Database& db, const RatingConfig& config, const std::vector<std::string>& versions);

// Whether some logged match has no ratings kept. The oldest is looked at:
// every match logged since the ratings were kept has them.
bool logged_ratings_missing(Database& db);

// Keeps `after` (each entry's ratings as the replay of `view` left them) in
// the log's matches, writing only those that differ from what is kept.
// Returns how many were written.
std::int64_t keep_logged_ratings(Database& tx, const store_rows::LogView& view, std::span<const MatchRatings> after);

}  // namespace slotladder
