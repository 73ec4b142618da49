// Placeholder until the libpq backend lands: a ladder on PostgreSQL is
// refused with a message a person can act on.
#include "ladder/db/postgres_database.h"

namespace slotladder {

std::unique_ptr<Database> open_postgres_database(const std::string&) {
  throw DatabaseFailure(DatabaseFailure::Kind::other, "this slotladder was built without PostgreSQL support");
}

}  // namespace slotladder
