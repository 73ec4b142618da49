// Stored games: lists for the API, results.jsonl for the arena's tools, and
// the replays retention lets go.
#include <algorithm>
#include <map>

#include "arena/base/bounded_json.h"
#include "arena/store/run_json.h"
#include "ladder/store/ladder_store.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

namespace {

constexpr int kMaxListed = 1000;
constexpr std::int64_t kExportBatch = 5000;  // matches read at a time

constexpr const char* kFailureKinds[] = {"crash", "timeout", "start", "invalid_output"};

bool is_failure_kind(const std::string& outcome) {
  return std::find(std::begin(kFailureKinds), std::end(kFailureKinds), outcome) != std::end(kFailureKinds);
}

// The SQL condition an outcome filter adds, from $1's side when a version is
// given, else from either seat's. A failure kind picks the games where such
// a seat failed that way.
std::string outcome_condition(const std::string& outcome, bool has_version) {
  if (outcome == "draw") return "winner = -1";
  if (outcome == "failure" || is_failure_kind(outcome)) {
    std::string kinds = outcome == "failure" ? "'crash', 'timeout', 'start', 'invalid_output'" : "'" + outcome + "'";
    if (!has_version) return "(failure0 IN (" + kinds + ") OR failure1 IN (" + kinds + "))";
    return "((seat0 = $1 AND failure0 IN (" + kinds + ")) OR (seat1 = $1 AND failure1 IN (" + kinds + ")))";
  }
  if (outcome != "win" && outcome != "loss")
    throw StoreFailure(StoreFailure::Kind::invalid,
                       "outcome must be win, loss, draw, failure, crash, timeout, start or invalid_output");
  if (!has_version) throw StoreFailure(StoreFailure::Kind::invalid, "a win or loss filter needs a version");
  if (outcome == "win") return "((seat0 = $1 AND winner = 0) OR (seat1 = $1 AND winner = 1))";
  return "((seat0 = $1 AND winner = 1) OR (seat1 = $1 AND winner = 0))";
}

}  // namespace

std::vector<LadderGame> LadderStore::games(const std::optional<std::string>& version, int limit,
                                           const std::optional<std::string>& outcome,
                                           std::optional<std::int64_t> before) {
  limit = std::clamp(limit, 1, kMaxListed);
  // The version, when given, is always $1 (outcome_condition reads it so);
  // every other parameter takes the next number.
  std::vector<SqlValue> params;
  std::vector<std::string> conditions;
  if (version) {
    params.push_back(*version);
    conditions.push_back("(seat0 = $1 OR seat1 = $1)");
  }
  if (outcome) conditions.push_back(outcome_condition(*outcome, version.has_value()));
  if (before) {
    params.push_back(*before);
    conditions.push_back("id < $" + std::to_string(params.size()));
  }
  std::string sql = std::string("SELECT ") + store_rows::kGameColumns + " FROM games";
  for (std::size_t i = 0; i < conditions.size(); ++i) sql += (i == 0 ? " WHERE " : " AND ") + conditions[i];
  params.push_back(std::int64_t{limit});
  sql += " ORDER BY id DESC LIMIT $" + std::to_string(params.size());
  std::vector<LadderGame> out;
  for (const auto& row : db_.query(sql, params)) out.push_back(store_rows::game_from(row));
  return out;
}

std::optional<LadderGame> LadderStore::game(std::int64_t id) {
  auto rows = db_.query(std::string("SELECT ") + store_rows::kGameColumns + " FROM games WHERE id = $1", {id});
  if (rows.empty()) return std::nullopt;
  return store_rows::game_from(rows[0]);
}

std::optional<std::string> LadderStore::seat_stderr(std::int64_t id, int seat) {
  auto rows = db_.query(std::string("SELECT ") + (seat == 0 ? "stderr0" : "stderr1") + " FROM games WHERE id = $1", {id});
  if (rows.empty()) return std::nullopt;
  return rows[0][0];
}

// The match log's games as one arena run: match k of the log is pair k,
// its games 2k and 2k + 1, and each seat is named by its version, so that
// the arena's report and statistics read it like their own.
void LadderStore::export_results(std::ostream& out) {
  std::map<std::string, std::string> names;
  for (const auto& row : db_.query("SELECT sha, bot FROM versions"))
    names[row.text(0)] = row.text(1) + "@" + row.text(0).substr(0, 12);
  // log_seq counts up from 1 without gaps: read it in ranges.
  std::int64_t last = db_.query("SELECT COALESCE(MAX(log_seq), 0) FROM matches")[0].integer(0);
  std::int64_t pair = -1, pair_seq = 0;
  for (std::int64_t after = 0; after < last; after += kExportBatch) {
    auto rows = db_.query(
        "SELECT m.log_seq, g.game_index, g.seat0, g.seat1, g.record FROM matches m JOIN games g ON g.match_id = m.id "
        "WHERE m.log_seq > $1 AND m.log_seq <= $2 ORDER BY m.log_seq, g.game_index",
        {after, after + kExportBatch});
    for (const auto& row : rows) {
      if (row.integer(0) != pair_seq) {
        ++pair;
        pair_seq = row.integer(0);
      }
      auto record = slotarena::record_from_json(slotarena::parse_json_or_throw(row.text(4)));
      record.pair = pair;
      record.game = 2 * pair + row.integer(1);
      record.seats[0].name = names[row.text(2)];
      record.seats[1].name = names[row.text(3)];
      // Their standard error stayed on the worker.
      record.seats[0].stderr_file.reset();
      record.seats[1].stderr_file.reset();
      out << slotarena::record_json(record).dump() << '\n';
    }
  }
}

std::vector<LadderGame> LadderStore::purgeable_replays(const RetentionConfig& retention, double now) {
  std::vector<StoredGame> stored;
  std::map<std::int64_t, LadderGame> by_id;
  auto rows = db_.query(std::string("SELECT ") + store_rows::kGameColumns +
                        ", (SELECT kind FROM matches WHERE matches.id = games.match_id) FROM games WHERE replay IS NOT NULL");
  for (const auto& row : rows) {
    LadderGame g = store_rows::game_from(row);
    stored.push_back({g.id, g.seat0, g.seat1, g.played, true, row.text(12) == kFinals});
    by_id[g.id] = std::move(g);
  }
  std::vector<std::string> board;
  for (const auto& v : leaderboard(now)) board.push_back(v.sha);
  std::vector<LadderGame> out;
  for (auto id : replays_to_purge(stored, board, now, retention)) out.push_back(by_id.at(id));
  return out;
}

void LadderStore::forget_replays(const std::vector<std::int64_t>& games) {
  db_.transaction([&](Database& tx) {
    for (auto id : games) tx.query("UPDATE games SET replay = NULL WHERE id = $1", {id});
  });
}

}  // namespace slotladder
