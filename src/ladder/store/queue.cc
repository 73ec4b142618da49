// The queue: matches wait in it, are leased to one worker at a time, and
// come back to it when their lease runs out. Validation matches go first
// (an author is waiting), then the finals, then rated matches, oldest first.
// A queued match's lease_deadline, when set, is the time before which it
// may not be leased again: its workers failed it, and it waits its turn.
// A match leased too often without a result is set aside (set_aside.h).
#include <algorithm>
#include <array>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ladder/store/ladder_store.h"
#include "ladder/store/set_aside.h"
#include "ladder/store/store_keys.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

namespace {

constexpr std::size_t kLeaseTokenBytes = 16;

// What the queue writes is made again when a power cut loses it.
constexpr TransactionMode kUnflushed{.flush = TransactionMode::Flush::never};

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

// The first $5 matches free to lease at $3 (validation matches first, then
// the finals, then rated ones, oldest first), each leased until $4 to the
// asker of the same place: ($6, $7, $8) = place, lease token, worker, then
// the next asker's three. Each kind is read in its index's order, so that a
// lease reads a few rows and sorts none, however long the queue.
// `skip_locked`: the matches are locked as they are read, and those another
// transaction holds are passed over, so that leases need not wait for the
// writers' lock (PostgreSQL's FOR UPDATE).
const std::string& lease_sql(std::size_t askers, bool skip_locked) {
  static const std::array<std::vector<std::string>, 2> texts = [] {
    std::array<std::vector<std::string>, 2> out;
    for (bool skip : {false, true}) {
      std::string kinds;
      const char* ranked[] = {kValidation, kFinals, kRated};
      for (int rank = 0; rank < 3; ++rank)
        kinds += "kind" + std::to_string(rank) + " AS (SELECT id, " + std::to_string(rank) +
                 " AS rank FROM matches WHERE state = $2 AND kind = '" + ranked[rank] +
                 "' AND (lease_deadline IS NULL OR lease_deadline <= $3) ORDER BY id LIMIT $5" +
                 (skip ? " FOR UPDATE SKIP LOCKED" : "") + "), ";
      std::string values;
      for (std::size_t i = 0; i < kCallsPerCommit; ++i) {
        auto p = [&](std::size_t k) { return std::to_string(6 + 3 * i + k); };
        values += i ? ", ($" : "($";
        values += p(0) + ", $" + p(1) + ", $" + p(2) + ")";
        out[skip ? 1 : 0].push_back(
            "WITH " + kinds +
            "open_matches AS (SELECT id AS open_id, ROW_NUMBER() OVER (ORDER BY rank, id) AS place FROM (SELECT * "
            "FROM kind0 UNION ALL SELECT * FROM kind1 UNION ALL SELECT * FROM kind2) AS candidates ORDER BY place "
            "LIMIT $5), askers(place, token, taker) AS (VALUES " + values + ") "
            "UPDATE matches SET state = $1, lease = askers.token, lease_deadline = $4, worker = askers.taker, "
            "attempts = attempts + 1 FROM open_matches JOIN askers ON askers.place = open_matches.place "
            "WHERE matches.id = open_matches.open_id RETURNING id, kind, seat_a, seat_b, seed, lease");
      }
    }
    return out;
  }();
  return texts[skip_locked ? 1 : 0].at(askers - 1);
}

}  // namespace

int LadderStore::expire_leases(double now) {
  // Looked for first, outside the writers' lock: there are seldom any.
  if (!leases_ran_out(now)) return 0;
  int expired = 0;
  // Unflushed, as leases are: an expiry lost in a power cut is found again.
  db_.transaction_as(kUnflushed,
      [&](Database& tx) { expired = set_aside::expired(tx, now, config_.max_worker_failures); });
  return expired;
}

struct LadderStore::PendingLease {
  const std::string& worker;
  double now;
  std::optional<Lease> lease;
  std::exception_ptr failure;
};

std::optional<Lease> LadderStore::lease(const std::string& worker, double now) {
  if (worker.empty()) throw StoreFailure(StoreFailure::Kind::invalid, "a lease needs the worker's name");
  PendingLease pending{worker, now, std::nullopt, nullptr};
  lease_commits_.run(pending, [&](const std::vector<PendingLease*>& batch) { commit_leases(batch); });
  if (pending.failure) std::rethrow_exception(pending.failure);
  return std::move(pending.lease);
}

void LadderStore::commit_leases(const std::vector<PendingLease*>& batch) {
  // Served together at the latest of their times: none of them asked later.
  double now = 0;
  for (const auto* p : batch) now = std::max(now, p->now);
  double deadline = now + config_.lease_seconds;
  std::vector<std::string> tokens;
  std::vector<SqlValue> params{std::string(kLeased), std::string(kQueued), now, deadline,
                               static_cast<std::int64_t>(batch.size())};
  for (std::size_t i = 0; i < batch.size(); ++i) {
    tokens.push_back(store_rows::random_hex(kLeaseTokenBytes));
    params.insert(params.end(), {static_cast<std::int64_t>(i + 1), tokens.back(), batch[i]->worker});
  }
  // Where writers can run side by side (PostgreSQL), leases do not queue
  // for the writers' lock behind results: the lease statement locks the
  // matches it takes, last, and passes over those others hold, and the
  // workers' rows are taken in name order, as a batch of results takes
  // them, so that no two transactions wait for each other. Leases that ran
  // out are then put back by a serialised transaction of their own, when
  // there are some.
  const bool beside = db_.concurrent_writers();
  try {
    if (beside) expire_leases(now);
    // Unflushed: a lease lost in a power cut leaves its match queued, and
    // its worker's result is refused as under a lease that ran out. Every
    // result's commit is flushed, and with it every lease before it.
    db_.transaction_as({.flush = TransactionMode::Flush::never, .serialised = !beside}, [&](Database& tx) {
      for (auto* p : batch) p->lease.reset();
      // Sent with the next statement, in one round trip where the database
      // can: their rows are not needed.
      if (!beside) set_aside::expire(tx, now, config_.max_worker_failures);
      std::set<std::string_view> workers;
      for (const auto* p : batch) workers.insert(p->worker);
      for (auto worker : workers) tx.execute(kSawWorker, {std::string(worker), now});
      // Every match in one statement: the writers' lock is held for as few
      // statements as can be.
      for (const auto& row : tx.query(lease_sql(batch.size(), beside), params)) {
        auto taker = std::find(tokens.begin(), tokens.end(), row.text(5)) - tokens.begin();
        Lease l;
        l.match = row.integer(0);
        l.kind = row.text(1);
        l.seed = row.integer(4);
        l.token = row.text(5);
        l.lease_seconds = config_.lease_seconds;
        l.deadline = deadline;
        l.versions = {leased_version(tx, row.text(2)), leased_version(tx, row.text(3))};
        batch.at(static_cast<std::size_t>(taker))->lease = std::move(l);
      }
    });
  } catch (...) {
    // The database is away, or full: no lease was given.
    for (auto* p : batch) {
      p->lease.reset();
      p->failure = std::current_exception();
    }
  }
}

bool LadderStore::leases_ran_out(double now) {
  // No LIMIT: with one, a planner that expects many such rows reads the
  // whole table in the hope of finding one early, and there are none.
  return !db_.query("SELECT id FROM matches WHERE state = $1 AND lease_deadline < $2", {std::string(kLeased), now})
              .empty();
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
  double deadline = now + config_.lease_seconds;
  // Unflushed: a heartbeat lost in a power cut only shortens the lease.
  db_.transaction_as(kUnflushed, [&](Database& tx) {
    // The lease pushed back in the statement that checks it is still this
    // one: a kept lease, the common case, costs one statement.
    auto kept = tx.query("UPDATE matches SET lease_deadline = $1 WHERE id = $2 AND state = $3 AND lease = $4 "
                         "AND lease_deadline >= $5 RETURNING worker",
                         {deadline, match, std::string(kLeased), lease, now});
    if (!kept.empty()) {
      if (kept[0][0]) tx.execute(kSawWorker, {*kept[0][0], now});
      return;
    }
    if (tx.query("SELECT 1 FROM matches WHERE id = $1", {match}).empty())
      throw StoreFailure(StoreFailure::Kind::not_found, "no match " + std::to_string(match));
    throw StoreFailure(StoreFailure::Kind::conflict, "the lease of match " + std::to_string(match) +
                                                         " is no longer yours (it expired, or the match was "
                                                         "leased again); stop playing it");
  });
  return deadline;
}

// The matchmaker reads outside the writers' lock (on a large ladder it reads
// tens of thousands of rows, and counting the queue reads past every row
// a lease has changed since the last vacuum) and writes its picks in a short
// transaction, which checks again what a writer in between may have
// changed: the freeze, and that both versions are still active. The count
// can only have grown by matches given back meanwhile (a lease run out, a
// worker's failure): the queue then holds that many past its target.
int LadderStore::fill_queue(double now) {
  auto frozen = [](Database& db) {
    auto rows = db.query("SELECT value FROM settings WHERE key = $1", {std::string(store_keys::kFrozen)});
    return !rows.empty() && rows[0][0] && *rows[0][0] == "1";
  };
  if (frozen(db_)) return 0;
  auto queued = db_.query("SELECT COUNT(*) FROM matches WHERE state = $1 AND kind = $2",
                          {std::string(kQueued), std::string(kRated)});
  int need = std::max(0, config_.queue_target - static_cast<int>(queued[0].integer(0)));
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
  // Unflushed: a fill lost in a power cut is made again.
  db_.transaction_as(kUnflushed, [&](Database& tx) {
    if (frozen(tx)) return;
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
