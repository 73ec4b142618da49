#include "ladder/db/postgres_database.h"
#include "ladder/db/sqlite_database.h"
#include "ladder/db/sqlite_memory.h"

namespace slotladder {

namespace {

// With position 0, rfind can match only at the start, so the rest is never searched.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::unique_ptr<Database> open_database(const std::string& url) {
  if (starts_with(url, "postgresql://") || starts_with(url, "postgres://")) return open_postgres_database(url);
  configure_sqlite_memory();
  return open_sqlite_database(url);
}

}  // namespace slotladder
