// The queue: matches wait in it, are leased to one worker at a time, and
// come back to it when their lease runs out. Validation matches go first
// (an author is waiting), then the finals, then rated matches, oldest first.
// A queued match's lease_deadline, when set, is the time before which it
// may not be leased again: its workers failed it, and it waits its turn.
// A match leased too often without a result is set aside (set_aside.h).
#include <map>
#include <set>

#include "ladder/store/ladder_store.h"
#include "ladder/store/set_aside.h"
#include "ladder/store/store_keys.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

namespace {

constexpr std::size_t kLeaseTokenBytes = 16;
// Games looked back on for the crash rule, per version.
constexpr int kRecentGames = 20;

constexpr const char* kSawWorker =
    "INSERT INTO workers(name, last_seen, games) VALUES ($1, $2, 0) "
    "ON CONFLICT(name) DO UPDATE SET last_seen = excluded.last_seen";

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
    std::map<std::string, std::size_t> index;
    for (const auto& row : rows) {
      Version v = store_rows::version_from(row);
      Candidate c;
      c.version = v.sha;
      c.author = v.author;
      c.rating = v.rating;
      c.rd = rating_at(store_rows::rating_of(v), now, config_.rating).rd;
      c.games = v.games;
      c.waiting_since = v.waiting_since.value_or(v.activated.value_or(v.created));
      index[v.sha] = candidates.size();
      candidates.push_back(std::move(c));
    }
    // The recent past, read once for all: the last matches (each version's
    // recent opponents) and their games (its recent crashes). A window of a
    // few dozen matches per version covers every version that plays.
    std::int64_t window = std::max<std::int64_t>(200, 40 * static_cast<std::int64_t>(candidates.size()));
    auto last = reads.query("SELECT COALESCE(MAX(id), 0) FROM matches");
    std::int64_t since = last[0].integer(0) - window;
    // Each version's last opponents, newest first, and its last games'
    // crashes, counted by the database: the window's rows stay there.
    auto recent = reads.query(
        "SELECT v, opponent FROM (SELECT v, opponent, ROW_NUMBER() OVER (PARTITION BY v ORDER BY id DESC) AS n "
        "FROM (SELECT id, seat_a AS v, seat_b AS opponent FROM matches WHERE id > $1 AND kind <> $2 "
        "UNION ALL SELECT id, seat_b, seat_a FROM matches WHERE id > $1 AND kind <> $2) AS sides) AS ranked "
        "WHERE n <= $3 ORDER BY v, n",
        {since, std::string(kValidation), std::int64_t{config_.matchmaking.avoid_recent}});
    for (const auto& row : recent)
      if (auto found = index.find(row.text(0)); found != index.end())
        candidates[found->second].recent_opponents.push_back(row.text(1));
    auto crashes = reads.query(
        "SELECT v, COUNT(*), SUM(CASE WHEN f = $3 OR f = $4 OR f = $5 OR f = $6 THEN 1 ELSE 0 END) FROM "
        "(SELECT v, f, ROW_NUMBER() OVER (PARTITION BY v ORDER BY id DESC) AS n "
        "FROM (SELECT id, seat0 AS v, failure0 AS f FROM games WHERE match_id > $1 AND seat0 <> seat1 "
        "UNION ALL SELECT id, seat1, failure1 FROM games WHERE match_id > $1 AND seat0 <> seat1) AS sides) AS ranked "
        "WHERE n <= $2 GROUP BY v",
        {since, std::int64_t{kRecentGames}, std::string(slotarena::kLostCrash), std::string(slotarena::kLostTimeout),
         std::string(slotarena::kLostStart), std::string(slotarena::kLostInvalidOutput)});
    for (const auto& row : crashes)
      if (auto found = index.find(row.text(0)); found != index.end()) {
        candidates[found->second].recent_games = static_cast<int>(row.integer(1));
        candidates[found->second].recent_crashes = static_cast<int>(row.integer(2));
      }
    std::lock_guard lock(random_mutex_);
    picks = pick_matches(std::move(candidates), need, now, config_.matchmaking, random_);
    for (std::size_t i = 0; i < picks.size(); ++i) seeds.push_back(static_cast<std::int64_t>(random_() & 0x7fffffff));
  }
  int added = 0;
  db_.transaction([&](Database& tx) {
    int room = wanted(tx);
    if (room <= 0) return;
    std::set<std::string> active;
    for (const auto& row : tx.query("SELECT sha FROM versions WHERE state = $1", {std::string(kActive)}))
      active.insert(row.text(0));
    for (std::size_t i = 0; i < picks.size() && added < room; ++i) {
      if (!active.count(picks[i].a) || !active.count(picks[i].b)) continue;  // retired meanwhile
      tx.execute("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ($1, $2, $3, $4, $5, $6)",
                 {std::string(kRated), picks[i].a, picks[i].b, seeds[i], std::string(kQueued), now});
      tx.execute("UPDATE versions SET waiting_since = $1 WHERE sha = $2 OR sha = $3", {now, picks[i].a, picks[i].b});
      ++added;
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
