// The ladder's SQL database: SQLite (embedded, the default) or PostgreSQL,
// behind one small interface, so that the ladder's store is written once.
//
// SQL is written once for both: parameters are $1, $2, ... in both dialects
// (SQLite binds "$N" by name), and values travel as text, integers, doubles
// or NULL. Where the two dialects must differ (an identity column), the
// migration that needs it carries both texts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace slotladder {

// A parameter of a statement.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// One row of a result: each column as text, or nothing for NULL.
struct SqlRow {
  std::vector<std::optional<std::string>> columns;
  const std::optional<std::string>& operator[](std::size_t i) const { return columns.at(i); }
  std::string text(std::size_t i) const;          // throws when NULL
  std::int64_t integer(std::size_t i) const;      // throws when NULL or not an integer
  double real(std::size_t i) const;               // throws when NULL or not a number
};
using SqlRows = std::vector<SqlRow>;

// Why a statement failed. `unavailable` (the server is down, the file is
// locked past its timeout) is worth retrying later: the HTTP layer answers
// 503 with a retry hint. `full` (the disk under the database is full) is
// too, once someone makes room: 507. `conflict` is a unique or foreign-key
// violation.
class DatabaseFailure : public std::runtime_error {
 public:
  enum class Kind { unavailable, full, conflict, other };
  DatabaseFailure(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// How a transaction runs. transaction() is the default: flushed, and
// serialised.
struct TransactionMode {
  enum class Flush {
    // The commit reaches the disk before it returns.
    at_commit,
    // The commit is flushed by the caller's flush_commits(), which it calls
    // before it tells anyone that the write is kept, once the writers' lock
    // is free for the next writer. A database that cannot flush a commit
    // apart from it (PostgreSQL) flushes it at commit.
    later,
    // Unflushed, the commit is seen, and kept, in order with every other
    // commit, and it outlives this process's crash; a power cut (or the
    // database server's crash) may lose it, with whatever was committed
    // after it, but never a flushed commit made after it. For writes that
    // the ladder makes again when they are lost: a lease (its match is
    // queued again, and a result under it is refused as under a lease that
    // ran out), a heartbeat, the queue's fill.
    never,
  };
  Flush flush = Flush::at_commit;
  // Runs after or before every other serialised writer, never beside one,
  // so that a read-modify-write inside is safe. Unserialised, it runs beside
  // them where the database can (SQLite has one writer and serialises all):
  // for a transaction whose every write is one statement that locks the rows
  // it changes and skips rows others hold, taking any other rows in a fixed
  // order (a lease). concurrent_writers() says whether it may.
  bool serialised = true;
};

// A connection, or a small pool of them. Safe to use from many threads at
// once; each call runs on one connection.
class Database {
 public:
  virtual ~Database() = default;
  // "sqlite" or "postgresql", as /api/health reports it.
  virtual std::string kind() const = 0;
  // Runs one statement and returns its rows (none for a statement without).
  virtual SqlRows query(std::string_view sql, const std::vector<SqlValue>& params = {}) = 0;
  // Runs one statement whose rows the caller does not need. Inside a
  // transaction a database may hold it back and send it with the next
  // statement or the commit, in one round trip; its failure then shows
  // there, and the transaction rolls back all the same.
  virtual void execute(std::string_view sql, const std::vector<SqlValue>& params = {}) { query(sql, params); }
  // Flushes every commit made so far to disk (see TransactionMode::later).
  // Throws DatabaseFailure when the disk refuses.
  virtual void flush_commits() {}
  // Whether an unserialised transaction runs beside the serialised ones.
  virtual bool concurrent_writers() const { return false; }
  // Runs `body` in one transaction on one connection: committed when it
  // returns, rolled back when it throws (and the exception passed on).
  // Writers are serialised, so a read-modify-write inside is safe.
  virtual void transaction(const std::function<void(Database& tx)>& body) = 0;
  // As transaction(), in `mode`.
  virtual void transaction_as(const TransactionMode& mode, const std::function<void(Database& tx)>& body) {
    (void)mode;
    transaction(body);
  }
};

// Opens `url`: "postgresql://..." (or "postgres://...") for PostgreSQL, else
// the path of a SQLite file (created when missing, in WAL mode).
std::unique_ptr<Database> open_database(const std::string& url);

}  // namespace slotladder
