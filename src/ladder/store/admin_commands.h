// The bodies of `slotladder admin ...`: each opens the ladder's database
// (`db_url`, or DIR/ladder.db), does one thing, and returns what the command
// prints. Failures are thrown (StoreFailure, DatabaseFailure); the command
// line prints them and chooses the exit status.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ladder/retention/retention.h"
#include "ladder/store/records.h"

namespace slotladder {

struct AdminTarget {
  std::string data_dir;  // DIR: holds ladder.db, versions/ and replays/
  std::string db_url;    // empty: DIR/ladder.db
};

// The database a ladder with these options uses: `db_url`, or DIR/ladder.db
// (DIR created 0700 when missing).
std::string database_url(const AdminTarget& target);

// A new token, followed by a line feed: the command prints this and nothing else.
std::string admin_token(const AdminTarget& target, Role role, const std::string& name);
// Retires a version (as the admin). Returns a line saying so.
std::string admin_retire(const AdminTarget& target, const std::string& sha);
// Closes submissions and queues the finals between `versions`, `pairs`
// matches per pairing.
std::string admin_freeze(const AdminTarget& target, const std::vector<std::string>& versions, int pairs);
// Rebuilds every rating from the match log; returns a table of the numbers.
std::string admin_recompute(const AdminTarget& target);
// Writes every game as the arena's results.jsonl lines.
void admin_export(const AdminTarget& target, std::ostream& out);
// Copies DIR/ladder.db to the new file `to` while the server may run
// (SQLite's online backup); returns a line saying what was copied. A
// PostgreSQL ladder is backed up with pg_dump instead: refused.
std::string admin_backup(const AdminTarget& target, const std::string& to);
// Deletes the replays the retention rule lets go; returns a line with the
// count, and sets `freed` (when given) to the bytes their files took.
std::string admin_purge(const AdminTarget& target, const RetentionConfig& retention,
                        std::uintmax_t* freed = nullptr);

}  // namespace slotladder
