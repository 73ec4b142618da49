#include "ladder/db/sqlite_memory.h"

#include <sqlite3.h>

#include <mutex>

namespace slotladder {

void configure_sqlite_memory() {
  static std::once_flag configured;
  std::call_once(configured, [] {
    // No buffer of our own and no first block: pages come from malloc one
    // at a time, as the cache fills. Refused (SQLITE_MISUSE) once SQLite has
    // started, which only leaves its default in place.
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  });
}

}  // namespace slotladder
