// Versions: a new upload waits for its validation match; a bot name belongs
// to the author who first used it; only its author (or an admin) retires a
// version.
#include <algorithm>

#include "ladder/store/ladder_store.h"
#include "ladder/store/store_keys.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

namespace {

// Works inside a transaction or on the plain connection. The provisional flag is not a column, so
// the public methods work it out from rd afterwards.
std::optional<Version> version_in(Database& db, const std::string& sha) {
  auto rows = db.query(std::string("SELECT ") + store_rows::kVersionColumns + " FROM versions WHERE sha = $1", {sha});
  if (rows.empty()) return std::nullopt;
  return store_rows::version_from(rows[0]);
}

}  // namespace

LadderStore::Submitted LadderStore::submit_version(const VersionUpload& upload, double now) {
  Submitted submitted;
  db_.transaction([&](Database& tx) {
    // A known hash is answered before the frozen and owner checks, so repeating an upload succeeds
    // even on a frozen ladder; the false says that nothing was added.
    if (auto known = version_in(tx, upload.sha)) {
      submitted = {*known, false};
      return;
    }
    auto frozen = tx.query("SELECT value FROM settings WHERE key = $1", {std::string(store_keys::kFrozen)});
    if (!frozen.empty() && frozen[0].text(0) == "1")
      throw StoreFailure(StoreFailure::Kind::frozen, "submissions are closed: the ladder is frozen for its finals");
    // One row is enough: each insert below passes this check first, so the rows of a bot name
    // share one author. Retired and rejected versions keep their rows and so keep the name taken.
    auto owner = tx.query("SELECT author FROM versions WHERE bot = $1 LIMIT 1", {upload.bot});
    if (!owner.empty() && owner[0].text(0) != upload.author)
      throw StoreFailure(StoreFailure::Kind::forbidden, "the bot name '" + upload.bot + "' belongs to author '" +
                                                            owner[0].text(0) + "'; choose another name");
    tx.query("INSERT INTO versions(sha, bot, author, cmd, file_name, kind, state, created) "
             "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)",
             {upload.sha, upload.bot, upload.author, upload.cmd, upload.file_name, upload.kind,
              std::string(kValidating), now});
    std::int64_t seed;
    {
      // The lock covers only the draw, not the insert that follows. The mask keeps 31 bits, so the
      // seed is never negative.
      std::lock_guard lock(random_mutex_);
      seed = static_cast<std::int64_t>(random_() & 0x7fffffff);
    }
    // $2 fills both seats: the version plays itself, and submit_result() later activates or
    // rejects the version in seat_a.
    tx.query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ($1, $2, $2, $3, $4, $5)",
             {std::string(kValidation), upload.sha, seed, std::string(kQueued), now});
    // Read back rather than copied from the upload, so that the answer also holds the columns the
    // insert did not name.
    submitted = {*version_in(tx, upload.sha), true};
  });
  submitted.version.provisional = submitted.version.rd >= config_.rating.provisional_rd;
  return submitted;
}

std::optional<Version> LadderStore::version(const std::string& sha) {
  auto found = version_in(db_, sha);
  if (found) found->provisional = found->rd >= config_.rating.provisional_rd;
  return found;
}

Version LadderStore::retire_version(const std::string& sha, const TokenHolder& by, double) {
  Version retired;
  db_.transaction([&](Database& tx) {
    auto found = version_in(tx, sha);
    if (!found) throw StoreFailure(StoreFailure::Kind::not_found, "no version " + sha);
    // A name match counts only for the author role; a token of another role with the same name is
    // refused.
    bool allowed = by.role == Role::admin || (by.role == Role::author && by.name == found->author);
    if (!allowed)
      throw StoreFailure(StoreFailure::Kind::forbidden,
                         "version " + sha + " belongs to author '" + found->author + "'; only its author or an admin may retire it");
    // A rejected version stays rejected, though its queued matches are still dropped below. If a
    // version is retired while its validation match is being played, the result cannot revive it,
    // because submit_result() updates only versions still in the validating state.
    if (found->state != kRejected)
      tx.query("UPDATE versions SET state = $1 WHERE sha = $2", {std::string(kRetired), sha});
    // Its matches still waiting in the queue are not played; one being
    // played finishes and counts.
    tx.query("UPDATE matches SET state = $1 WHERE state = $2 AND (seat_a = $3 OR seat_b = $3)",
             {std::string(kFailed), std::string(kQueued), sha});
    retired = *version_in(tx, sha);
  });
  retired.provisional = retired.rd >= config_.rating.provisional_rd;
  return retired;
}

std::vector<Version> LadderStore::leaderboard(double now) {
  auto rows = db_.query(std::string("SELECT ") + store_rows::kVersionColumns + " FROM versions WHERE state = $1",
                        {std::string(kActive)});
  std::vector<Version> board;
  board.reserve(rows.size());
  for (const auto& row : rows) {
    Version v = store_rows::version_from(row);
    // The rating policy gives the rd to show as of now, so it can differ from the stored one. Only
    // the returned copies change; nothing is written back.
    auto shown = displayed_rating(store_rows::rating_of(v), now, config_.rating);
    v.rd = shown.rd;
    v.provisional = shown.provisional;
    board.push_back(std::move(v));
  }
  // Equal ratings are ordered by more games, then by hash: at 1500 each, 40 games come before 12.
  // Hashes differ between versions, so the order is the same on each call with the same data.
  std::sort(board.begin(), board.end(), [](const Version& x, const Version& y) {
    if (x.rating != y.rating) return x.rating > y.rating;
    if (x.games != y.games) return x.games > y.games;
    return x.sha < y.sha;
  });
  return board;
}

}  // namespace slotladder
