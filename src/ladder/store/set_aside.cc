/*
 * Moves matches out of circulation once their leases are used up, and rejects a validating version
 * whose check match ends that way. Two paths lead there: leases found past their deadline, and a
 * failure reported by a worker. Both write the version's rejection through one shared SQL opening
 * and then update the match, inside the caller's transaction. The store's listing reads back the
 * result, recognised by the failed state together with a finished time.
 */
#include "ladder/store/set_aside.h"

#include "common/utf8_cut.h"
#include "ladder/store/ladder_store.h"
#include "ladder/store/records.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

// Set aside: failed with a finished time (see set_aside.h).
std::pair<std::vector<QueuedMatch>, std::int64_t> LadderStore::set_aside_matches(int limit) {
  // The rows are newest first and cut at `limit`, while the count ignores it: with 120 set aside
  // and a limit of 50, the caller gets 50 matches and 120.
  std::pair<std::vector<QueuedMatch>, std::int64_t> out;
  auto rows = db_.query(std::string("SELECT ") + store_rows::kMatchColumns +
                            " FROM matches WHERE state = $1 AND finished IS NOT NULL ORDER BY id DESC LIMIT $2",
                        {std::string(kFailed), std::int64_t{limit}});
  for (const auto& row : rows) out.first.push_back(store_rows::match_from(row));
  out.second = db_.query("SELECT COUNT(*) FROM matches WHERE state = $1 AND finished IS NOT NULL",
                         {std::string(kFailed)})[0]
                   .integer(0);
  return out;
}

}  // namespace slotladder

namespace slotladder::set_aside {

namespace {

// A validating version whose check match is set aside: its author reads
// this where a rejected version's standard error goes.
constexpr const char* kRejectValidating =
    "UPDATE versions SET state = $1, stderr = $2 WHERE state = $3 AND sha IN "
    "(SELECT seat_a FROM matches WHERE kind = $4 AND ";

// Only 1 takes the singular: "1 lease", "3 leases".
std::string leases_text(int leases) { return std::to_string(leases) + (leases == 1 ? " lease" : " leases"); }

std::string expiry_message(int leases) {
  return "not checked: its check game was given to workers in " + leases_text(leases) +
         " and no result came back before any of them ran out (workers lost, or a game that never ends); "
         "the ladder's admin sees the match among those set aside";
}

// Must run before kExpire in the same transaction. It finds the matches by their leased state and
// old deadline, which kExpire overwrites; run afterwards, it would match nothing and the version
// would stay validating. Its conditions mirror kExpire's set-aside case, so both pick the same
// matches.
void reject_expiring(Database& tx, double now, int max_leases) {
  // kRejectValidating ends inside an open subquery: the caller adds the last condition and the
  // closing parenthesis, numbering its own parameters from $5.
  tx.execute(std::string(kRejectValidating) + "state = $5 AND lease_deadline < $6 AND attempts >= $7)",
             {std::string(kRejected), expiry_message(max_leases), std::string(kValidating), std::string(kValidation),
              std::string(kLeased), now, std::int64_t{max_leases}});
}

// Each expired lease: the match back in the queue, or set aside at its
// last lease.
constexpr const char* kExpire =
    "UPDATE matches SET state = CASE WHEN attempts >= $1 THEN $2 ELSE $3 END, "
    "finished = CASE WHEN attempts >= $1 THEN $4 ELSE finished END, worker = NULL, lease_deadline = NULL "
    "WHERE state = $5 AND lease_deadline < $4 RETURNING id";

// The order follows kExpire's numbers; `now` is $4, serving as both the cutoff and the finished
// time. With max_leases 3, an expired match at 3 attempts becomes failed and finished at `now`,
// one at 2 returns to the queue. A deadline equal to `now` has not expired.
std::vector<SqlValue> expire_params(double now, int max_leases) {
  return {std::int64_t{max_leases}, std::string(kFailed), std::string(kQueued), now, std::string(kLeased)};
}

}  // namespace

void expire(Database& tx, double now, int max_leases) {
  reject_expiring(tx, now, max_leases);
  tx.execute(kExpire, expire_params(now, max_leases));
}

// RETURNING gives one row per expired match, so the count covers those requeued as well as those
// set aside.
int expired(Database& tx, double now, int max_leases) {
  reject_expiring(tx, now, max_leases);
  return static_cast<int>(tx.query(kExpire, expire_params(now, max_leases)).size());
}

// The final update selects by id alone, so the caller must already have established that `lease`
// is the one the match is held under.
void after_worker_failure(Database& tx, std::int64_t match, const std::string& lease, double now, int leases,
                          const std::string& why) {
  constexpr std::size_t kWhyCap = 4096;
  auto kept = slotduel::utf8_head(why, kWhyCap);
  // The ellipsis appears only when the reason was actually shortened.
  std::string message = "not checked: workers could not play its check game, in " + leases_text(leases) +
                        " (the last said: " + std::string(kept) + (kept.size() < why.size() ? "…" : "") +
                        "); the ladder's admin sees the match among those set aside";
  tx.execute(std::string(kRejectValidating) + "id = $5)",
             {std::string(kRejected), message, std::string(kValidating), std::string(kValidation), match});
  tx.execute("UPDATE matches SET state = $1, worker = NULL, lease_deadline = NULL, reported_lease = $2, finished = $3 "
             "WHERE id = $4",
             {std::string(kFailed), lease, now, match});
}

}  // namespace slotladder::set_aside
