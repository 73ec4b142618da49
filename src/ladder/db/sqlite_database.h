// The embedded database: one SQLite file in WAL mode.
#pragma once

#include <memory>
#include <string>

#include "ladder/db/database.h"

namespace slotladder {

// Opens (creating when missing) the SQLite file at `path`, in WAL mode with a
// busy timeout. Throws DatabaseFailure when it cannot.
std::unique_ptr<Database> open_sqlite_database(const std::string& path);

}  // namespace slotladder
