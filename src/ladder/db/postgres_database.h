// The server database: PostgreSQL through libpq.
#pragma once

#include <memory>
#include <string>

#include "ladder/db/database.h"

namespace slotladder {

// Connects to `url` ("postgresql://..."). Throws DatabaseFailure
// (unavailable) when the server cannot be reached.
std::unique_ptr<Database> open_postgres_database(const std::string& url);

}  // namespace slotladder
