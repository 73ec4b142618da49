/*
 * Makes the databases the tests run against, picked by kind name. A SQLite one is a wrapper that
 * forwards its calls to a database in a folder of its own; a PostgreSQL one is opened on a server
 * the process shares. A kind listed but not handled would throw.
 */
#include <gtest/gtest.h>

#include "support/test_databases.h"

#include <atomic>
#include <filesystem>
#include <unistd.h>

#include "ladder/db/postgres_database.h"
#include "ladder/db/sqlite_database.h"
#include "support/postgres_server.h"

namespace slotladder::testing {

namespace {

namespace fs = std::filesystem;

// A SQLite database whose folder goes with it.
class TemporarySqlite final : public Database {
 public:
  TemporarySqlite() {
    static std::atomic<int> counter{0};
    // The process id keeps parallel test processes apart, the counter the databases within one:
    // process 4242 gets slotladder-test-4242-0, then -1.
    folder_ = fs::temp_directory_path() /
              ("slotladder-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a killed run may have left this folder with an old ladder.db in
    // it.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    db_ = open_sqlite_database((folder_ / "ladder.db").string());
  }
  ~TemporarySqlite() override {
    // Closed before its files go; left to member destruction, it would outlive the folder.
    db_.reset();
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(folder_, ignored);
  }
  std::string kind() const override { return db_->kind(); }
  SqlRows query(std::string_view sql, const std::vector<SqlValue>& params) override { return db_->query(sql, params); }
  void transaction(const std::function<void(Database& tx)>& body) override { db_->transaction(body); }
  void transaction_as(const TransactionMode& mode, const std::function<void(Database& tx)>& body) override {
    db_->transaction_as(mode, body);
  }
  void flush_commits() override { db_->flush_commits(); }
  bool concurrent_writers() const override { return db_->concurrent_writers(); }
  std::string folder() const { return folder_.string(); }

 private:
  fs::path folder_;
  std::unique_ptr<Database> db_;
};

}  // namespace

std::vector<std::string> database_kinds() { return {"sqlite", "postgresql"}; }

std::unique_ptr<Database> fresh_database(const std::string& kind) {
  if (kind == "sqlite") return std::make_unique<TemporarySqlite>();
  // A new database on this process's own server, which is stopped, with all
  // its databases, when the process ends.
  if (kind == "postgresql") return open_postgres_database(shared_postgres_server().new_database());
  throw std::runtime_error("no test database of kind " + kind);
}

}  // namespace slotladder::testing
