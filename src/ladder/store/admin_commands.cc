/*
 * Carries out administrative actions directly on a ladder's database, with no HTTP server in
 * between. All the actions but the backup go through open_store, which settles the database's
 * address, opens it and builds a store on it; both are closed when the action returns. The backup
 * works on the SQLite file itself. No state is kept between calls, and failures pass through to
 * the caller as exceptions.
 */
#include "ladder/store/admin_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "ladder/db/database.h"
#include "ladder/db/sqlite_backup.h"
#include "ladder/store/ladder_store.h"
#include "ladder/store/replay_purge.h"

namespace slotladder {

namespace {

namespace fs = std::filesystem;

double clock_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The data folder, made private when this is the first to use it.
void make_data_dir(const std::string& dir) {
  if (dir.empty()) throw StoreFailure(StoreFailure::Kind::invalid, "name the ladder's data folder (--data DIR)");
  // A folder that already exists is accepted and keeps its mode. Only the last part of the path is
  // created: for a/b with a missing, this fails.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw StoreFailure(StoreFailure::Kind::invalid, "cannot create the data folder " + dir + ": " + std::strerror(errno));
  // EEXIST also comes back for a plain file, so the type is checked here. lstat does not follow a
  // final symbolic link, so a link in the folder's place is refused.
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    throw StoreFailure(StoreFailure::Kind::invalid, "the data folder " + dir + " is not a folder");
}

// The store works on *db, so the order of these members matters: they are destroyed in reverse,
// the store before its database.
struct Opened {
  std::unique_ptr<Database> db;
  std::unique_ptr<LadderStore> store;
};

Opened open_store(const AdminTarget& target) {
  Opened opened;
  opened.db = open_database(database_url(target));
  opened.store = std::make_unique<LadderStore>(*opened.db);
  return opened;
}

}  // namespace

std::string database_url(const AdminTarget& target) {
  // With db_url set, the data folder is neither checked nor created, and its name may be empty.
  if (!target.db_url.empty()) return target.db_url;
  make_data_dir(target.data_dir);
  return (fs::path(target.data_dir) / "ladder.db").string();
}

std::string admin_token(const AdminTarget& target, Role role, const std::string& name) {
  auto opened = open_store(target);
  return opened.store->create_token(role, name, clock_now()) + "\n";
}

std::string admin_retire(const AdminTarget& target, const std::string& sha) {
  auto opened = open_store(target);
  auto retired = opened.store->retire_version(sha, TokenHolder{Role::admin, "admin"}, clock_now());
  return "version " + retired.sha + " (" + retired.bot + ") is " + retired.state + "\n";
}

std::string admin_freeze(const AdminTarget& target, const std::vector<std::string>& versions, int pairs) {
  auto opened = open_store(target);
  opened.store->freeze(versions, pairs, clock_now());
  std::size_t n = versions.size();
  // Each pairing is counted once: 4 versions with 50 pairs give 4 * 3 / 2 * 50 = 300 matches. The
  // product n * (n - 1) is even, so the division loses nothing.
  return "submissions closed; finals: " + std::to_string(n) + " versions, " + std::to_string(n * (n - 1) / 2 * pairs) +
         " matches queued\n";
}

std::string admin_recompute(const AdminTarget& target) {
  auto opened = open_store(target);
  std::ostringstream out;
  // Seventeen significant digits are enough to tell any two doubles apart, so two tables can be
  // compared exactly.
  out.precision(17);
  for (const auto& row : opened.store->recompute())
    out << row.version << " rating " << row.rating << " rd " << row.rd << " volatility " << row.volatility
        << " games " << row.games << "\n";
  return out.str();
}

void admin_export(const AdminTarget& target, std::ostream& out) {
  auto opened = open_store(target);
  opened.store->export_results(out);
}

std::string admin_backup(const AdminTarget& target, const std::string& to) {
  if (!target.db_url.empty())
    throw StoreFailure(StoreFailure::Kind::invalid,
                       "this ladder keeps its data in PostgreSQL: back it up with pg_dump (docs/ladder-operations.md)");
  if (to.empty()) throw StoreFailure(StoreFailure::Kind::invalid, "name the backup's file (--to FILE)");
  auto copy = backup_sqlite_file((fs::path(target.data_dir) / "ladder.db").string(), to);
  return "copied " + std::to_string(copy.pages) + " pages (" + std::to_string(copy.bytes) + " bytes) of " +
         target.data_dir + "/ladder.db to " + to + "\n";
}

std::string admin_purge(const AdminTarget& target, const RetentionConfig& retention, std::uintmax_t* freed_bytes) {
  auto opened = open_store(target);
  // Replays are files under data_dir even when the database is reached by db_url, so data_dir
  // matters here in both cases.
  auto report = purge_replays(*opened.store, (fs::path(target.data_dir) / "replays").string(), retention, clock_now());
  if (freed_bytes) *freed_bytes = report.bytes;
  return "purged " + std::to_string(report.replays) + " replays\n";
}

}  // namespace slotladder
