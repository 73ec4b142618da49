/*
 * Bulk-loads a PostgreSQL ladder with plain SQL instead of playing matches through the store.
 * Versions go in first, then matches that name them by computed sha, then two games derived from
 * each match row. The last step refreshes the planner's statistics.
 */
#include "scale_seed.h"

#include <cstdio>
#include <random>

#include "ladder/db/database.h"
#include "ladder/store/ladder_store.h"

namespace slotladder::bench {

// 1000 active versions of 100 authors, rated between 1000 and 2000; and the
// match log: version i meets a version 1..999 places further on, so every
// version has about 1000 matches and every pair is met.
void seed_scale_ladder(const std::string& url, int versions, std::int64_t matches, double now,
                       const std::string& record) {
  auto db = open_database(url);
  LadderStore store(*db);
  std::mt19937_64 random(24);
  auto uniform = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
  db->transaction([&](Database& tx) {
    for (int v = 0; v < versions; ++v) {
      char sha[65];
      // The sha is just v in 64 hex digits, so the match insert can rebuild it with
      // lpad(to_hex(...)).
      std::snprintf(sha, sizeof sha, "%064x", v);
      double rated_at = now - uniform(0, 30 * 86400.0);
      // The three bt ranges meet only at -3 and 3, which keeps bt between bt_low and bt_high.
      tx.query(
          "INSERT INTO versions(sha, bot, author, cmd, file_name, kind, state, created, rating, rd, volatility,"
          " rated_at, games, last_game, bt, bt_low, bt_high, activated)"
          " VALUES ($1, $2, $3, './bot', 'bot', 'file', 'active', $4, $5, $6, 0.06, $7, $8, $7, $9, $10, $11, $4)",
          {std::string(sha), "bot" + std::to_string(v), "author" + std::to_string(v % 100), rated_at - 86400,
           uniform(1000, 2000), uniform(40, 350), rated_at, std::int64_t{2000}, uniform(-3, 3), uniform(-4, -3),
           uniform(3, 4)});
    }
  });
  // With 1000 versions, g = 1000 seats version 0 against (1000 + 1 + 1) % 1000 = 2. The offset
  // stays below the version count, so no version meets itself; a count of 1 would divide by zero.
  // Matches finish a second apart, the last at now.
  db->query(
      "INSERT INTO matches(kind, seat_a, seat_b, seed, state, created, finished, log_seq, attempts, rating_a, rd_a, "
      "rating_b, rd_b) "
      "SELECT 'rated', lpad(to_hex(g % $3), 64, '0'), lpad(to_hex((g + 1 + (g / $3) % ($3 - 1)) % $3), 64, '0'), "
      "g, 'done', $1 - ($2 - g), $1 - ($2 - g), g, 1, 1000 + (g * 7919) % 1000, 40 + (g * 104729) % 310, "
      "1000 + (g * 6007) % 1000, 40 + (g * 1299709) % 310 FROM generate_series(1, $2) AS g",
      {now, matches, std::int64_t{versions}});
  // Game 1 swaps the seats. Status and winner share one remainder: 0 gives status 1 and winner -1.
  // This reads every row of matches, so the table must start empty.
  db->query(
      "INSERT INTO games(match_id, game_index, seat0, seat1, status, verdict, record, played, winner) "
      "SELECT m.id, i, CASE WHEN i = 0 THEN m.seat_a ELSE m.seat_b END, CASE WHEN i = 0 THEN m.seat_b ELSE m.seat_a END, "
      "1 + (m.id + i) % 3, 'bench', $1, m.finished, (m.id + i) % 3 - 1 "
      "FROM matches m CROSS JOIN (VALUES (0), (1)) AS v(i) ORDER BY m.id, i",
      {record});
  db->query("ANALYZE");
}

}  // namespace slotladder::bench
