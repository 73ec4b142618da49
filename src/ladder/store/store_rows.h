// Inside the store: the column lists its queries select, the records read
// from those rows, and small helpers shared by the store's files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ladder/db/database.h"
#include "ladder/rating/rating_policy.h"
#include "ladder/store/records.h"

namespace slotladder::store_rows {

inline constexpr const char* kVersionColumns =
    "sha, bot, author, cmd, file_name, kind, state, stderr, created, rating, rd, volatility, rated_at, games,"
    " last_game, bt, bt_low, bt_high, waiting_since, activated";
Version version_from(const SqlRow& row);

inline constexpr const char* kMatchColumns =
    "id, kind, seat_a, seat_b, seed, state, worker, lease_deadline, created, finished, attempts";
QueuedMatch match_from(const SqlRow& row);

inline constexpr const char* kGameColumns =
    "id, match_id, game_index, seat0, seat1, status, verdict, record, replay, played, failure0, failure1";
LadderGame game_from(const SqlRow& row);

// `columns` (a list such as kVersionColumns), each name taken from `table`:
// for a query that reads two rows of one table side by side.
std::string columns_of(std::string_view table, std::string_view columns);

std::optional<double> optional_real(const SqlRow& row, std::size_t i);
SqlValue nullable(const std::optional<double>& value);
SqlValue nullable(const std::optional<std::string>& value);

// The stored rating of a version, as the rating policy takes it.
VersionRating rating_of(const Version& version);

// Random lowercase hex of `bytes` random bytes, from OpenSSL's generator.
std::string random_hex(std::size_t bytes);

}  // namespace slotladder::store_rows
