// A lease given back: a worker that stops (its time is up, or it was told to
// end) before it has played a match hands the match back at once, rather than
// leaving it leased until the deadline runs out. Nothing is rated, and the
// lease does not count among the match's failed attempts: the match did
// nothing wrong.
#include "ladder/store/ladder_store.h"

namespace slotladder {

bool LadderStore::release(std::int64_t match, const std::string& lease, double /*now*/) {
  bool released = false;
  db_.transaction([&](Database& tx) {
    auto rows = tx.query("SELECT state, lease, reported_lease FROM matches WHERE id = $1", {match});
    if (rows.empty()) throw StoreFailure(StoreFailure::Kind::not_found, "no match " + std::to_string(match));
    const SqlRow& m = rows[0];
    bool ours = m[1] && *m[1] == lease;
    if (ours && m.text(0) == kLeased) {
      tx.query("UPDATE matches SET state = $1, worker = NULL, lease_deadline = NULL, "
               "attempts = CASE WHEN attempts > 0 THEN attempts - 1 ELSE 0 END WHERE id = $2",
               {std::string(kQueued), match});
      released = true;
      return;
    }
    // Given back already, or run out and queued again but not leased since:
    // the match is where the worker wants it.
    if (ours && m.text(0) == kQueued) return;
    bool reported = m[2] && *m[2] == lease;
    throw StoreFailure(StoreFailure::Kind::conflict,
                       "the lease of match " + std::to_string(match) +
                           (reported ? " has its result already; it cannot be given back"
                                     : " is no longer yours (it expired, or the match was leased again)"));
  });
  return released;
}

}  // namespace slotladder
