// An online copy of a ladder's SQLite file, through SQLite's backup API:
// one read transaction over the source, so the copy is the database as it
// was at one moment, and a server writing meanwhile (WAL mode: readers do
// not block the writer) is neither stopped nor slowed beyond the copy's
// reads.
#pragma once

#include <cstdint>
#include <string>

namespace slotladder {

struct BackupCopy {
  std::int64_t pages = 0;
  std::int64_t bytes = 0;
};

// Copies the database at `source` into a new file `target` (written beside
// it under a temporary name, then renamed into place; never over an
// existing file or through a link). Throws DatabaseFailure.
BackupCopy backup_sqlite_file(const std::string& source, const std::string& target);

}  // namespace slotladder
