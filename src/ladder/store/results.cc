// A worker's result. Accepted once per match and lease: the lease token is
// the proof that this worker holds the match now; the same result again
// (a retry after a lost answer) is recognised and changes nothing; a result
// under a lease that expired or was replaced is refused. A worker failure
// puts the match back in the queue unrated; games lost by the rules (a
// crash, a time-out, a player that would not start) count.
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <map>
#include <string_view>
#include <unordered_map>

#include "arena/store/run_json.h"
#include "common/utf8_cut.h"
#include "frontend/match_status.h"
#include "ladder/store/ladder_store.h"
#include "ladder/store/set_aside.h"
#include "ladder/store/store_keys.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

namespace {

constexpr std::size_t kStderrCap = 64 * 1024;

// What makes a validation game fail: the version could not start, or made
// no valid move in time.
bool failed_check(const slotarena::GameRecord& game) {
  for (const auto& seat : game.seats)
    if (seat.failure && (*seat.failure == slotarena::kLostStart || *seat.failure == slotarena::kLostCrash ||
                         *seat.failure == slotarena::kLostTimeout || *seat.failure == slotarena::kLostInvalidOutput))
      return true;
  return false;
}

void check_games(const MatchResult& result, const std::string& kind) {
  std::size_t count = result.games.size();
  bool fits = kind == kValidation ? count == 1 || count == 2 : count == 2;
  if (!fits)
    throw StoreFailure(StoreFailure::Kind::invalid,
                       "a " + kind + " match reports " + (kind == kValidation ? "one or two games" : "two games") +
                           ", this result has " + std::to_string(count));
  // A check game ends once both seats have moved, with status 0 (no game of
  // the rules ends so); a validation's games are check games.
  for (std::size_t i = 0; i < count; ++i)
    if (!(kind == kValidation && result.games[i].status == 0) && !slotduel::status_meaning(result.games[i].status))
      throw StoreFailure(StoreFailure::Kind::invalid, "game " + std::to_string(i) + " has status " +
                                                          std::to_string(result.games[i].status) +
                                                          ", which no game ends with");
}

// Stores the version's new rating, and keeps `version` as it now stands.
void update_rating(Database& tx, Version& version, const VersionRating& rating, std::int64_t games, double now) {
  tx.execute("UPDATE versions SET rating = $1, rd = $2, volatility = $3, rated_at = $4, games = $5, last_game = $6 "
           "WHERE sha = $7",
           {rating.rating, rating.rd, rating.volatility, store_rows::nullable(rating.rated_at), games, now, version.sha});
  version.rating = rating.rating;
  version.rd = rating.rd;
  version.volatility = rating.volatility;
  version.rated_at = rating.rated_at;
  version.games = games;
  version.last_game = now;
}

// A match a worker could not play goes back to the queue, later each time,
// until it has been leased too often: then it is set aside, so that a match
// no worker can play does not take every lease (and a version waiting for
// its check is rejected). The server logs each failure's reason.
void record_worker_failure(Database& tx, const MatchResult& result, double now, const StoreConfig& config,
                           ResultReceipt& receipt) {
  auto rows = tx.query("SELECT attempts FROM matches WHERE id = $1", {result.match});
  std::int64_t attempts = rows[0].integer(0);
  if (attempts >= config.max_worker_failures) {
    set_aside::after_worker_failure(tx, result.match, result.lease, now, static_cast<int>(attempts), result.error);
    receipt.set_aside = true;
    return;
  }
  std::optional<double> not_before;
  if (attempts > 1) {
    int doublings = static_cast<int>(std::min<std::int64_t>(attempts - 2, 30));
    not_before = now + std::min(config.retry_delay_cap, config.retry_delay_seconds * std::ldexp(1.0, doublings));
  }
  tx.query("UPDATE matches SET state = $1, worker = NULL, lease_deadline = $2, reported_lease = $3 WHERE id = $4",
           {std::string(kQueued), store_rows::nullable(not_before), result.lease, result.match});
}

// The games' stored texts, made before the result waits for the writers'
// lock: building them holds no one up.
struct StoredTexts {
  std::vector<std::string> records;
  std::vector<std::array<std::optional<std::string>, 2>> seat_stderr;
};

StoredTexts stored_texts(const MatchResult& result, const SeatStderr& seat_tails) {
  StoredTexts texts;
  for (std::size_t i = 0; i < result.games.size(); ++i) {
    texts.records.push_back(slotarena::record_json(result.games[i]).dump());
    auto& of = texts.seat_stderr.emplace_back();
    if (i < seat_tails.size())
      for (std::size_t s = 0; s < 2; ++s)
        if (const auto& text = seat_tails[i][s]) of[s] = std::string(slotduel::utf8_tail(*text, kStderrCap));
  }
  return texts;
}

// A batch reads its matches in one statement: this many ids, the missing
// ones NULL, so that the statement's text is always the same.
constexpr std::size_t kMatchesPerRead = kCallsPerCommit;

// The matches as their results find them (`where` says which), each with
// both its versions; the match's id last.
std::string match_and_versions_sql(const std::string& where) {
  std::string a = store_rows::columns_of("va", store_rows::kVersionColumns);
  std::string b = store_rows::columns_of("vb", store_rows::kVersionColumns);
  return "SELECT m.kind, m.seat_a, m.seat_b, m.state, m.lease, m.lease_deadline, m.reported_lease, m.worker, " + a +
         ", " + b + ", m.id FROM matches m LEFT JOIN versions va ON va.sha = m.seat_a LEFT JOIN versions vb ON "
         "vb.sha = m.seat_b WHERE " + where;
}

// `count` parameters from $1, in parentheses.
std::string parameter_list(std::size_t count) {
  std::string list = "(";
  for (std::size_t i = 1; i <= count; ++i) list += (i > 1 ? ", $" : "$") + std::to_string(i);
  return list + ")";
}

// `ids` as the parameters of a statement that takes kMatchesPerRead.
std::vector<SqlValue> padded_ids(const std::vector<std::int64_t>& ids) {
  std::vector<SqlValue> values(ids.begin(), ids.end());
  values.resize(kMatchesPerRead, nullptr);
  return values;
}

// Where a row of match_and_versions_sql has each version's columns: after
// the match's own, seat a's then seat b's.
constexpr std::size_t kMatchColumnsRead = 8;
std::array<std::size_t, 2> version_starts(const SqlRow& row) {
  std::size_t each = (row.columns.size() - kMatchColumnsRead - 1) / 2;
  return {kMatchColumnsRead, kMatchColumnsRead + each};
}

// The version whose columns start at `first` in a row of
// match_and_versions_sql; unset when there is none.
std::optional<Version> version_at(const SqlRow& row, std::size_t first) {
  if (!row[first]) return std::nullopt;
  auto starts = version_starts(row);
  SqlRow columns;
  auto from = row.columns.begin() + static_cast<std::ptrdiff_t>(first);
  columns.columns.assign(from, from + static_cast<std::ptrdiff_t>(starts[1] - starts[0]));
  return store_rows::version_from(columns);
}

}  // namespace

// What a batch of results reads once, in one statement, and carries from
// one result to the next inside its transaction. It changes only once a
// result can no longer be refused, so a refused one leaves it as it was.
struct LadderStore::ResultBatch {
  // Each match as the batch began, taken by its first result: another
  // result for the same match reads it again, as the first one left it.
  std::unordered_map<std::int64_t, SqlRow> matches;
  // The versions as the batch's results leave them.
  std::unordered_map<std::string, Version> versions;
  // The rated results since the last refit, read once and written back at
  // the end: one statement for the batch, not one per result.
  std::optional<std::int64_t> rated_since_refit;
  bool refit_count_changed = false;
  // The matches whose games the batch stored: their ids are read at its end.
  std::vector<std::int64_t> played;
  // What the batch's results tell of their workers, written at its end in
  // name order: the order in which a lease takes the same rows, so that the
  // two never wait for each other where they run side by side.
  struct Seen {
    double last_seen = 0;
    std::int64_t games = 0;
  };
  std::map<std::string, Seen> workers;
  void saw(const std::string& worker, double now, std::int64_t games) {
    auto& seen = workers[worker];
    seen.last_seen = std::max(seen.last_seen, now);
    seen.games += games;
  }

  ResultBatch(Database& tx, const std::vector<std::int64_t>& ids) {
    static const std::string sql = match_and_versions_sql("m.id IN " + parameter_list(kMatchesPerRead));
    for (auto& row : tx.query(sql, padded_ids(ids))) {
      for (std::size_t first : version_starts(row))
        if (auto v = version_at(row, first)) versions.emplace(v->sha, std::move(*v));
      auto id = row.integer(row.columns.size() - 1);
      matches.emplace(id, std::move(row));
    }
  }

  SqlRow take_match(Database& tx, std::int64_t id) {
    if (auto found = matches.find(id); found != matches.end()) {
      SqlRow row = std::move(found->second);
      matches.erase(found);
      return row;
    }
    static const std::string sql = match_and_versions_sql("m.id = $1");
    auto rows = tx.query(sql, {id});
    if (rows.empty()) throw StoreFailure(StoreFailure::Kind::not_found, "no match " + std::to_string(id));
    return std::move(rows[0]);
  }

  // The version `sha` as this batch left it, else as `row` (its match) has it.
  Version version(const SqlRow& row, const std::string& sha) const {
    if (auto found = versions.find(sha); found != versions.end()) return found->second;
    for (std::size_t first : version_starts(row))
      if (row[first] == sha) return *version_at(row, first);
    throw StoreFailure(StoreFailure::Kind::not_found, "no version " + sha);
  }
};

struct LadderStore::PendingResult {
  const MatchResult& result;
  double now;
  const std::vector<std::optional<std::string>>& replay_files;
  StoredTexts texts;
  ResultReceipt receipt;
  std::exception_ptr failure;
};

ResultReceipt LadderStore::submit_result(const MatchResult& result, double now,
                                        const std::vector<std::optional<std::string>>& replay_files,
                                        const SeatStderr& seat_tails) {
  PendingResult pending{result, now, replay_files, stored_texts(result, seat_tails), {}, nullptr};
  // The commit's flush to disk is paid outside the writers' lock, where the
  // database can: the next batch, and the leases, are written meanwhile.
  // No result is acknowledged before it is on disk.
  result_commits_.run(
      pending, [&](const std::vector<PendingResult*>& batch) { commit_results(batch); },
      [&](const std::vector<PendingResult*>& batch) { flush_results(batch); });
  if (pending.failure) std::rethrow_exception(pending.failure);
  return pending.receipt;
}

void LadderStore::flush_results(const std::vector<PendingResult*>& batch) {
  try {
    db_.flush_commits();
  } catch (...) {
    // Stored, but not known to be kept: the worker sends the result again,
    // and finds it taken, or finds it gone and has it taken.
    for (auto* p : batch)
      if (!p->failure) p->failure = std::current_exception();
  }
}

void LadderStore::commit_results(const std::vector<PendingResult*>& batch) {
  try {
    db_.transaction_as({.flush = TransactionMode::Flush::later}, [&](Database& tx) {
      std::vector<std::int64_t> ids;
      for (const auto* p : batch) ids.push_back(p->result.match);
      ResultBatch reads(tx, ids);
      if (batch.size() == 1) {
        batch[0]->receipt = submit_one_result(tx, *batch[0], reads);
      } else {
        for (auto* p : batch) {
          try {
            p->receipt = submit_one_result(tx, *p, reads);
          } catch (const StoreFailure&) {
            // Refused by the rules (a lost lease, a wrong game count)
            // before it wrote anything: the others' writes stay.
            p->failure = std::current_exception();
            p->receipt = {};
          }
        }
      }
      for (const auto& [worker, seen] : reads.workers)
        tx.execute("UPDATE workers SET last_seen = $1, games = games + $2 WHERE name = $3",
                   {seen.last_seen, seen.games, worker});
      if (reads.refit_count_changed)
        tx.execute("INSERT INTO settings(key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   {std::string(store_keys::kRatedSinceRefit), std::to_string(*reads.rated_since_refit)});
      if (reads.played.empty()) return;
      // The stored games' ids, for all of the batch at once.
      static const std::string game_ids_sql =
          "SELECT id, match_id, game_index FROM games WHERE match_id IN " + parameter_list(kMatchesPerRead);
      for (const auto& row : tx.query(game_ids_sql, padded_ids(reads.played)))
        for (auto* p : batch)
          if (p->result.match == row.integer(1) && p->receipt.accepted && !p->receipt.game_ids.empty())
            p->receipt.game_ids.at(static_cast<std::size_t>(row.integer(2))) = row.integer(0);
    });
  } catch (const DatabaseFailure& e) {
    // The database is away or full: every result waits for the next try.
    // Any other failure may be one result's own (a statement the database
    // refused): each is tried alone, so that it fails alone.
    if (batch.size() == 1 || e.kind() == DatabaseFailure::Kind::unavailable ||
        e.kind() == DatabaseFailure::Kind::full) {
      for (auto* p : batch) p->failure = std::current_exception();
      return;
    }
    for (auto* p : batch) {
      p->failure = nullptr;
      commit_results({p});
    }
  } catch (...) {
    if (batch.size() == 1) {
      batch[0]->failure = std::current_exception();
      return;
    }
    for (auto* p : batch) {
      p->failure = nullptr;
      commit_results({p});
    }
  }
}

ResultReceipt LadderStore::submit_one_result(Database& tx, const PendingResult& pending, ResultBatch& batch) {
  const MatchResult& result = pending.result;
  const double now = pending.now;
  const auto& replay_files = pending.replay_files;
  const auto& texts = pending.texts;
  ResultReceipt receipt;
  [&] {
    const SqlRow m = batch.take_match(tx, result.match);
    if (m[6] && *m[6] == result.lease) return;  // the same result again
    if (m.text(3) != kLeased || m[4] != result.lease || m.real(5) < now)
      throw StoreFailure(StoreFailure::Kind::conflict,
                         "the lease of match " + std::to_string(result.match) +
                             " is no longer yours (it expired, or the match was leased again); its result is not taken");
    std::string kind = m.text(0), seat_a = m.text(1), seat_b = m.text(2);

    if (result.outcome == Outcome::worker_failure) {
      record_worker_failure(tx, result, now, config_, receipt);
      if (m[7]) batch.saw(*m[7], now, 0);
      receipt.accepted = true;
      return;
    }

    check_games(result, kind);
    // The last check: a result is refused before its first write, so that
    // the batch's other results keep theirs without a savepoint each.
    std::optional<Version> va, vb;
    if (kind != kValidation) {
      va = batch.version(m, seat_a);
      vb = batch.version(m, seat_b);
    }
    if (m[7]) batch.saw(*m[7], now, static_cast<std::int64_t>(result.games.size()));
    // The games in one statement, in game order.
    std::string insert = "INSERT INTO games(match_id, game_index, seat0, seat1, status, verdict, record, played, winner,"
                         " failure0, failure1, replay, stderr0, stderr1) VALUES ";
    std::vector<SqlValue> values;
    for (std::size_t i = 0; i < result.games.size(); ++i) {
      const auto& g = result.games[i];
      bool swapped = i == 1;
      const auto& stderr_of = texts.seat_stderr[i];
      insert += i == 0 ? "(" : ", (";
      for (int column = 1; column <= 14; ++column)
        insert += (column == 1 ? "$" : ", $") + std::to_string(values.size() + static_cast<std::size_t>(column));
      insert += ")";
      std::vector<SqlValue> row = {result.match, static_cast<std::int64_t>(i), swapped ? seat_b : seat_a,
                                   swapped ? seat_a : seat_b, std::int64_t{g.status}, g.verdict,
                                   texts.records[i], now, std::int64_t{slotarena::winner_seat(g.status)},
                                   store_rows::nullable(g.seats[0].failure), store_rows::nullable(g.seats[1].failure),
                                   store_rows::nullable(i < replay_files.size() ? replay_files[i] : std::nullopt),
                                   store_rows::nullable(stderr_of[0]), store_rows::nullable(stderr_of[1])};
      values.insert(values.end(), row.begin(), row.end());
    }
    // Their ids are read with the whole batch's, at its end.
    tx.execute(insert, values);
    receipt.game_ids.assign(result.games.size(), 0);

    bool logged = false;
    MatchRatings after;
    if (kind == kValidation) {
      bool passed = true;
      for (const auto& g : result.games) passed = passed && !failed_check(g);
      if (passed) {
        auto start = initial_rating(config_.rating, now);
        tx.execute("UPDATE versions SET state = $1, rating = $2, rd = $3, volatility = $4, rated_at = $5, games = 0,"
                 " activated = $6, waiting_since = $6, stderr = NULL WHERE sha = $7 AND state = $8",
                 {std::string(kActive), start.rating, start.rd, start.volatility, store_rows::nullable(start.rated_at),
                  now, seat_a, std::string(kValidating)});
      } else {
        tx.execute("UPDATE versions SET state = $1, stderr = $2 WHERE sha = $3 AND state = $4",
                 {std::string(kRejected),
                  std::string(slotduel::utf8_tail(result.stderr_text, kStderrCap)),
                  seat_a, std::string(kValidating)});
      }
      // Later results of the batch see the version as it now is.
      auto now_stored = tx.query(std::string("SELECT ") + store_rows::kVersionColumns + " FROM versions WHERE sha = $1",
                                 {seat_a});
      if (!now_stored.empty()) batch.versions.insert_or_assign(seat_a, store_rows::version_from(now_stored[0]));
    } else {
      // One rating period for both, against each other as they stood
      // before the match: the match log's next entry.
      RatedMatch rated;
      rated.finished = now;
      rated.scores_a = {slotarena::seat0_points(result.games[0].status), 1 - slotarena::seat0_points(result.games[1].status)};
      auto next = rate_match(store_rows::rating_of(*va), store_rows::rating_of(*vb), rated, config_.rating);
      auto played = static_cast<std::int64_t>(result.games.size());
      update_rating(tx, *va, next.a, va->games + played, now);
      update_rating(tx, *vb, next.b, vb->games + played, now);
      after = next;
      batch.versions.insert_or_assign(seat_a, std::move(*va));
      batch.versions.insert_or_assign(seat_b, std::move(*vb));
      logged = true;
      if (kind == kRated) {
        if (!batch.rated_since_refit) {
          auto stored = tx.query("SELECT value FROM settings WHERE key = $1", {std::string(store_keys::kRatedSinceRefit)});
          batch.rated_since_refit = stored.empty() ? 0 : std::stoll(stored[0].text(0));
        }
        std::int64_t count = *batch.rated_since_refit + 1;
        receipt.refit_due = config_.refit_every > 0 && count >= config_.refit_every;
        batch.rated_since_refit = receipt.refit_due ? 0 : count;
        batch.refit_count_changed = true;
      }
    }
    // A rated or finals match takes the match log's next place, with both
    // versions' ratings as it left them: their histories' next points.
    if (logged)
      tx.execute("UPDATE matches SET state = $1, finished = $2, log_seq = (SELECT COALESCE(MAX(log_seq), 0) + 1 FROM "
               "matches), reported_lease = $3, lease_deadline = NULL, rating_a = $5, rd_a = $6, rating_b = $7, "
               "rd_b = $8 WHERE id = $4",
               {std::string(kDone), now, result.lease, result.match, after.a.rating, after.a.rd, after.b.rating,
                after.b.rd});
    else
      tx.execute("UPDATE matches SET state = $1, finished = $2, log_seq = NULL, reported_lease = $3, "
               "lease_deadline = NULL WHERE id = $4",
               {std::string(kDone), now, result.lease, result.match});
    batch.played.push_back(result.match);
    receipt.accepted = true;
  }();
  return receipt;
}

void LadderStore::set_replay(std::int64_t game, const std::optional<std::string>& file) {
  db_.query("UPDATE games SET replay = $1 WHERE id = $2", {store_rows::nullable(file), game});
}

}  // namespace slotladder
