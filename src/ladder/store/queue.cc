// The queue: matches wait in it, are leased to one worker at a time, and
// come back to it when their lease runs out. Validation matches go first
// (an author is waiting), then the finals, then rated matches, oldest first.
// A queued match's lease_deadline, when set, is the time before which it
// may not be leased again: its workers failed it, and it waits its turn.
// A match leased too often without a result is set aside (set_aside.h).
#include <string>
#include <vector>

#include "ladder/store/ladder_store.h"
#include "ladder/store/set_aside.h"
#include "ladder/store/store_keys.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

namespace {

constexpr std::size_t kLeaseTokenBytes = 16;

constexpr const char* kSawWorker =
    "INSERT INTO workers(name, last_seen, games) VALUES ($1, $2, 0) "
    "ON CONFLICT(name) DO UPDATE SET last_seen = excluded.last_seen";

// Picks are queued this many to a statement: the writers' lock is held for
// a few statements per fill, not two per pick.
constexpr std::size_t kPicksPerStatement = 64;

// Queues the picks ($5, $6, $7 = seat a, seat b, seed; then the next three)
// whose two versions are still active ($4): one may have been retired since
// the matchmaker read them.
const std::string& queue_picks_sql() {
  static const std::string sql = [] {
    std::string values;
    for (std::size_t i = 0; i < kPicksPerStatement; ++i) {
      auto p = [&](std::size_t k) { return std::to_string(5 + 3 * i + k); };
      values += i ? ", ($" : "($";
      values += p(0) + ", $" + p(1) + ", $" + p(2) + ")";
    }
    return "INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) "
           "SELECT $1, column1, column2, column3, $2, $3 FROM (VALUES " + values + ") AS picks "
           "WHERE EXISTS (SELECT 1 FROM versions WHERE sha = column1 AND state = $4) "
           "AND EXISTS (SELECT 1 FROM versions WHERE sha = column2 AND state = $4) RETURNING seat_a, seat_b";
  }();
  return sql;
}

// Both versions of each queued pick have waited since now ($1).
const std::string& mark_paired_sql() {
  static const std::string sql = [] {
    std::string list;
    for (std::size_t i = 0; i < 2 * kPicksPerStatement; ++i) {
      list += i ? ", $" : "$";
      list += std::to_string(2 + i);
    }
    return "UPDATE versions SET waiting_since = $1 WHERE sha IN (" + list + ")";
  }();
  return sql;
}

}  // namespace

int LadderStore::expire_leases(double now) {
  int expired = 0;
  db_.transaction([&](Database& tx) { expired = set_aside::expired(tx, now, config_.max_worker_failures); });
  return expired;
}

std::optional<Lease> LadderStore::lease(const std::string& worker, double now) {
  if (worker.empty()) throw StoreFailure(StoreFailure::Kind::invalid, "a lease needs the worker's name");
  std::optional<Lease> lease;
  std::string token = store_rows::random_hex(kLeaseTokenBytes);
  double deadline = now + config_.lease_seconds;
  db_.transaction([&](Database& tx) {
    // Sent with the next statement, in one round trip where the database
    // can: their rows are not needed.
    set_aside::expire(tx, now, config_.max_worker_failures);
    tx.execute(kSawWorker, {worker, now});
    // The next match, taken in the same statement that leases it: the
    // writers' lock is held for as few statements as can be.
    auto next = tx.query(
        "UPDATE matches SET state = $1, lease = $2, lease_deadline = $3, worker = $4, attempts = attempts + 1 "
        "WHERE id = (SELECT id FROM matches WHERE state = $5 AND (lease_deadline IS NULL OR lease_deadline <= $6) "
        "ORDER BY CASE kind WHEN 'validation' THEN 0 WHEN 'finals' THEN 1 ELSE 2 END, id LIMIT 1) "
        "RETURNING id, kind, seat_a, seat_b, seed",
        {std::string(kLeased), token, deadline, worker, std::string(kQueued), now});
    if (next.empty()) return;
    Lease l;
    l.match = next[0].integer(0);
    l.kind = next[0].text(1);
    l.seed = next[0].integer(4);
    l.token = token;
    l.lease_seconds = config_.lease_seconds;
    l.deadline = deadline;
    l.versions = {leased_version(tx, next[0].text(2)), leased_version(tx, next[0].text(3))};
    lease = std::move(l);
  });
  return lease;
}

LeasedVersion LadderStore::leased_version(Database& tx, const std::string& sha) {
  {
    std::lock_guard lock(leased_versions_mutex_);
    if (auto found = leased_versions_.find(sha); found != leased_versions_.end()) return found->second;
  }
  auto rows = tx.query("SELECT sha, bot, cmd, file_name, kind FROM versions WHERE sha = $1", {sha});
  if (rows.empty()) throw StoreFailure(StoreFailure::Kind::not_found, "no version " + sha);
  LeasedVersion v{rows[0].text(0), rows[0].text(1), rows[0].text(2), rows[0].text(3), rows[0].text(4)};
  std::lock_guard lock(leased_versions_mutex_);
  leased_versions_.emplace(sha, v);
  return v;
}

double LadderStore::heartbeat(std::int64_t match, const std::string& lease, double now) {
  double deadline = 0;
  db_.transaction([&](Database& tx) {
    auto rows = tx.query("SELECT state, lease, lease_deadline, worker FROM matches WHERE id = $1", {match});
    if (rows.empty()) throw StoreFailure(StoreFailure::Kind::not_found, "no match " + std::to_string(match));
    if (rows[0].text(0) != kLeased || rows[0][1] != lease || rows[0].real(2) < now)
      throw StoreFailure(StoreFailure::Kind::conflict, "the lease of match " + std::to_string(match) +
                                                           " is no longer yours (it expired, or the match was "
                                                           "leased again); stop playing it");
    deadline = now + config_.lease_seconds;
    tx.execute("UPDATE matches SET lease_deadline = $1 WHERE id = $2", {deadline, match});
    if (rows[0][3]) tx.execute(kSawWorker, {*rows[0][3], now});
  });
  return deadline;
}

// The matchmaker reads outside the writers' lock (on a large ladder it reads
// tens of thousands of rows) and writes its picks in a short transaction,
// which checks again what a writer in between may have changed: the count
// queued, the freeze, and that both versions are still active.
int LadderStore::fill_queue(double now) {
  auto wanted = [&](Database& db) {
    auto rows = db.query("SELECT (SELECT value FROM settings WHERE key = $1), "
                         "(SELECT COUNT(*) FROM matches WHERE state = $2 AND kind = $3)",
                         {std::string(store_keys::kFrozen), std::string(kQueued), std::string(kRated)});
    if (rows[0][0] && *rows[0][0] == "1") return 0;
    return std::max(0, config_.queue_target - static_cast<int>(rows[0].integer(1)));
  };
  int need = wanted(db_);
  if (need <= 0) return 0;
  std::vector<Pick> picks;
  std::vector<std::int64_t> seeds;
  {
    Database& reads = db_;
    auto rows = reads.query(std::string("SELECT ") + store_rows::kVersionColumns + " FROM versions WHERE state = $1 ORDER BY sha",
                         {std::string(kActive)});
    if (rows.size() < 2) return 0;
    std::vector<Candidate> candidates;
    for (const auto& row : rows) {
      Version v = store_rows::version_from(row);
      Candidate c;
      c.version = v.sha;
      c.author = v.author;
      c.rating = v.rating;
      c.rd = rating_at(store_rows::rating_of(v), now, config_.rating).rd;
      c.games = v.games;
      c.waiting_since = v.waiting_since.value_or(v.activated.value_or(v.created));
      candidates.push_back(std::move(c));
    }
    // The recent past (each version's last opponents and its last games'
    // crashes), kept in memory and read only since the last fill. On the
    // first, a window of a few dozen matches per version covers every
    // version that plays.
    std::int64_t window = std::max<std::int64_t>(200, 40 * static_cast<std::int64_t>(candidates.size()));
    recent_past_.fill_in(reads, window, candidates);
    std::lock_guard lock(random_mutex_);
    picks = pick_matches(std::move(candidates), need, now, config_.matchmaking, random_);
    for (std::size_t i = 0; i < picks.size(); ++i) seeds.push_back(static_cast<std::int64_t>(random_() & 0x7fffffff));
  }
  int added = 0;
  db_.transaction([&](Database& tx) {
    int room = wanted(tx);
    if (room <= 0) return;
    if (picks.size() > static_cast<std::size_t>(room)) picks.resize(static_cast<std::size_t>(room));
    for (std::size_t first = 0; first < picks.size(); first += kPicksPerStatement) {
      // Missing picks in the last statement are NULL rows, which name no
      // version: every statement has the same text, prepared once.
      std::vector<SqlValue> values{std::string(kRated), std::string(kQueued), now, std::string(kActive)};
      for (std::size_t i = first; i < first + kPicksPerStatement; ++i) {
        if (i < picks.size()) {
          values.insert(values.end(), {picks[i].a, picks[i].b, seeds[i]});
        } else {
          values.insert(values.end(), {nullptr, nullptr, nullptr});
        }
      }
      auto queued = tx.query(queue_picks_sql(), values);
      added += static_cast<int>(queued.size());
      std::vector<SqlValue> paired{now};
      for (std::size_t i = 0; i < 2 * kPicksPerStatement; ++i)
        paired.push_back(i / 2 < queued.size() ? SqlValue(queued[i / 2].text(i % 2)) : SqlValue(nullptr));
      tx.execute(mark_paired_sql(), paired);
    }
  });
  return added;
}

std::vector<QueuedMatch> LadderStore::queue() {
  auto rows = db_.query(std::string("SELECT ") + store_rows::kMatchColumns +
                            " FROM matches WHERE state = $1 OR state = $2 ORDER BY id",
                        {std::string(kQueued), std::string(kLeased)});
  std::vector<QueuedMatch> out;
  for (const auto& row : rows) out.push_back(store_rows::match_from(row));
  return out;
}

std::optional<QueuedMatch> LadderStore::match(std::int64_t id) {
  auto rows = db_.query(std::string("SELECT ") + store_rows::kMatchColumns + " FROM matches WHERE id = $1", {id});
  if (rows.empty()) return std::nullopt;
  return store_rows::match_from(rows[0]);
}

std::vector<WorkerInfo> LadderStore::workers() {
  auto rows = db_.query("SELECT name, last_seen, games FROM workers ORDER BY name");
  std::vector<WorkerInfo> out;
  for (const auto& row : rows) out.push_back({row.text(0), row.real(1), row.integer(2)});
  return out;
}

}  // namespace slotladder
