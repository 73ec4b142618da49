/*
 * Opens the store, bringing its database up to date as it does, and turns roles into names and
 * back. Settings are kept as key and value rows, read and written one at a time. The Database is
 * held by reference, so it must outlive the store.
 */
#include "ladder/store/ladder_store.h"

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

namespace slotladder {

namespace {

double clock_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::uint64_t random_seed(std::uint64_t configured) {
  if (configured != 0) return configured;
  std::uint64_t seed = 0;
  // Anything but 1 from RAND_bytes means the seed was not filled with random bytes, so opening the
  // store fails.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&seed), sizeof seed) != 1)
    throw std::runtime_error("the system's random source failed");
  return seed;
}

}  // namespace

const char* role_name(Role role) {
  switch (role) {
    case Role::admin: return "admin";
    case Role::author: return "author";
    case Role::worker: return "worker";
  }
  return "worker";
}

std::optional<Role> parse_role(std::string_view name) {
  if (name == "admin") return Role::admin;
  if (name == "author") return Role::author;
  if (name == "worker") return Role::worker;
  return std::nullopt;
}

LadderStore::LadderStore(Database& db, StoreConfig config)
    : db_(db),
      config_(config),
      random_(random_seed(config.seed)),
      recent_past_(std::max(config.matchmaking.avoid_recent, 0), store_rows::kRecentGames) {
  // Migrations run first: writing the missing histories needs the tables in their current schema.
  apply_migrations(db_, clock_now());
  keep_missing_histories();
}

std::optional<std::string> LadderStore::setting(const std::string& key) {
  auto rows = db_.query("SELECT value FROM settings WHERE key = $1", {key});
  if (rows.empty()) return std::nullopt;
  return rows[0].text(0);
}

void LadderStore::set_setting(const std::string& key, const std::string& value) {
  db_.query("INSERT INTO settings(key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
            {key, value});
}

}  // namespace slotladder
