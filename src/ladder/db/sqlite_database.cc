// SQLite in WAL mode: readers never wait for the writer, and a writer that
// finds the file locked waits up to the busy timeout before giving up.
#include "ladder/db/sqlite_database.h"

#include <sqlite3.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ladder/db/sqlite_checkpointer.h"
#include "ladder/db/sqlite_wal_file.h"

namespace slotladder {

namespace {

constexpr int kBusyTimeoutMs = 10000;

DatabaseFailure failure_of(sqlite3* db, int code, std::string_view what) {
  std::string message = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      return DatabaseFailure(DatabaseFailure::Kind::unavailable, message);
    case SQLITE_FULL:
      return DatabaseFailure(DatabaseFailure::Kind::full, message);
    case SQLITE_CONSTRAINT:
      return DatabaseFailure(DatabaseFailure::Kind::conflict, message);
    default:
      return DatabaseFailure(DatabaseFailure::Kind::other, message);
  }
}

// Doubles leave in their shortest round-trip form, so that a rating read
// back is the rating written, to the last bit.
std::string real_text(double value) {
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

// One connection and the statements prepared on it. Used by one thread at a
// time: the database's locks say which.
class Connection {
 public:
  Connection(const std::string& path, bool writer) {
    int code = sqlite3_open_v2(path.c_str(), &db_,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW |
                                   SQLITE_OPEN_NOMUTEX,
                               nullptr);
    if (code != SQLITE_OK) {
      auto failure = failure_of(db_, code, "cannot open " + path);
      sqlite3_close(db_);
      throw failure;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    if (writer) {
      execute_plain("PRAGMA journal_mode=WAL");
      // FULL: the WAL is flushed to disk at every commit, so that a result
      // acknowledged to its worker (which then forgets it) outlives a power
      // cut or an OS crash, as its replays do. NORMAL would lose the last
      // transactions before a checkpoint there. Results that arrive
      // together share a commit, so the flush is paid once a batch.
      flush_commits(true);
    }
    execute_plain("PRAGMA foreign_keys=ON");
  }
  ~Connection() {
    for (auto& [sql, prepared] : statements_) sqlite3_finalize(prepared.statement);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A prepared statement and where its parameters go.
  struct Prepared {
    sqlite3_stmt* statement = nullptr;
    // The index each $N is bound at (N - 1 here), 0 where the statement does
    // not use it: found once, for a lookup by name reads every name before
    // it, and the queue's statements take a few hundred.
    std::vector<int> slots;
  };

  // The prepared statement for `sql`, kept for the next call with the same text.
  const Prepared& prepared(std::string_view sql) {
    if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
    Prepared made;
    const char* tail = nullptr;
    int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                  &made.statement, &tail);
    if (code != SQLITE_OK) throw failure_of(db_, code, "cannot prepare " + std::string(sql.substr(0, 200)));
    if (!made.statement) throw DatabaseFailure(DatabaseFailure::Kind::other, "empty statement");
    for (; tail && *tail; ++tail)
      if (*tail != ' ' && *tail != '\n' && *tail != ';' && *tail != '\t') {
        sqlite3_finalize(made.statement);
        throw DatabaseFailure(DatabaseFailure::Kind::other,
                              "one statement at a time: " + std::string(sql.substr(0, 200)));
      }
    for (int index = 1; index <= sqlite3_bind_parameter_count(made.statement); ++index) {
      const char* name = sqlite3_bind_parameter_name(made.statement, index);
      std::size_t number = 0;
      if (!name || name[0] != '$' || std::from_chars(name + 1, name + std::strlen(name), number).ec != std::errc() ||
          number == 0) {
        sqlite3_finalize(made.statement);
        throw DatabaseFailure(DatabaseFailure::Kind::other,
                              "parameters are $1, $2, ...: " + std::string(sql.substr(0, 200)));
      }
      if (made.slots.size() < number) made.slots.resize(number, 0);
      made.slots[number - 1] = index;
    }
    return statements_.emplace(std::string(sql), std::move(made)).first->second;
  }

  // Whether each commit from now on is flushed to disk before it returns
  // (else only a later flushed commit, or a checkpoint, flushes it). The
  // WAL is one file written in order: a flush keeps every commit before it.
  void flush_commits(bool flushed) {
    if (flushed == flushed_) return;
    execute_plain(flushed ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    flushed_ = flushed;
  }

  sqlite3* handle() { return db_; }

  // Whether `sql` only reads, so that a reader's connection may run it.
  bool reads_only(std::string_view sql) { return sqlite3_stmt_readonly(prepared(sql).statement) != 0; }

  SqlRows run(std::string_view sql, const std::vector<SqlValue>& params) {
    const Prepared& made = prepared(sql);
    sqlite3_stmt* statement = made.statement;
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{statement};
    bind(made, params);
    SqlRows rows;
    for (;;) {
      int code = sqlite3_step(statement);
      if (code == SQLITE_DONE) break;
      if (code != SQLITE_ROW) throw failure_of(db_, code, "cannot run " + std::string(sql.substr(0, 200)));
      int count = sqlite3_column_count(statement);
      SqlRow row;
      row.columns.reserve(count);
      for (int c = 0; c < count; ++c) {
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_NULL:
            row.columns.emplace_back(std::nullopt);
            break;
          case SQLITE_FLOAT:
            row.columns.emplace_back(real_text(sqlite3_column_double(statement, c)));
            break;
          default: {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            row.columns.emplace_back(std::string(text, sqlite3_column_bytes(statement, c)));
          }
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  void execute_plain(const char* sql) {
    char* error = nullptr;
    int code = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
      std::string message = error ? error : sqlite3_errstr(code);
      sqlite3_free(error);
      throw failure_of(nullptr, code, std::string(sql) + ": " + message);
    }
  }

  // The values stay where they are until the statement is reset: `params`
  // outlives every step of it.
  void bind(const Prepared& made, const std::vector<SqlValue>& params) {
    for (std::size_t i = 0; i < params.size() && i < made.slots.size(); ++i) {
      int index = made.slots[i];
      if (index == 0) continue;  // a parameter the statement does not use
      const SqlValue& value = params[i];
      int code = SQLITE_OK;
      if (std::holds_alternative<std::nullptr_t>(value))
        code = sqlite3_bind_null(made.statement, index);
      else if (auto* integer = std::get_if<std::int64_t>(&value))
        code = sqlite3_bind_int64(made.statement, index, *integer);
      else if (auto* real = std::get_if<double>(&value))
        code = sqlite3_bind_double(made.statement, index, *real);
      else {
        const auto& text = std::get<std::string>(value);
        code = sqlite3_bind_text64(made.statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
      }
      if (code != SQLITE_OK) throw failure_of(db_, code, "cannot bind $" + std::to_string(i + 1));
    }
  }

  sqlite3* db_ = nullptr;
  std::optional<bool> flushed_;
  // Looked up by the text as the caller has it, without a copy.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, Prepared, TextHash, std::equal_to<>> statements_;
};

// One writer's connection, behind a mutex (SQLite allows one writer), and a
// few readers' connections: in WAL mode a reader sees the last commit and
// never waits for the writer, so a lone read (a token's check, a page) does
// not queue behind a result's transaction. Transactions run on the writer's
// connection, reads inside them too.
class SqliteDatabase final : public Database {
 public:
  explicit SqliteDatabase(std::string path)
      : path_(std::move(path)), writer_(path_, true), checkpointer_(path_, kBusyTimeoutMs, writer_.handle(), mutex_) {}

  ~SqliteDatabase() override {
    for (Connection* reader : idle_readers_) delete reader;
  }

  std::string kind() const override { return "sqlite"; }

  SqlRows query(std::string_view sql, const std::vector<SqlValue>& params) override {
    Connection* reader = take_reader();
    struct GiveBack {
      SqliteDatabase& owner;
      Connection* reader;
      ~GiveBack() { owner.give_back(reader); }
    } give_back{*this, reader};
    if (reader->reads_only(sql)) return reader->run(sql, params);
    std::lock_guard lock(mutex_);
    writer_.flush_commits(true);
    return writer_.run(sql, params);
  }

  void transaction(const std::function<void(Database& tx)>& body) override { run_transaction(body, true); }

  // One writer: every transaction is serialised.
  void transaction_as(const TransactionMode& mode, const std::function<void(Database& tx)>& body) override {
    run_transaction(body, mode.flush == TransactionMode::Flush::at_commit);
  }

  // Every commit is in the WAL, in order, by the time it returns: flushing
  // the file keeps them all, and needs no lock of SQLite's or ours.
  void flush_commits() override { wal_.flush(); }

 private:
  void run_transaction(const std::function<void(Database& tx)>& body, bool flushed) {
    std::lock_guard lock(mutex_);
    writer_.flush_commits(flushed);
    writer_.run("BEGIN IMMEDIATE", {});
    InTransaction tx(*this);
    try {
      body(tx);
    } catch (...) {
      try {
        writer_.run("ROLLBACK", {});
      } catch (...) {
        // The first failure is the one worth reporting.
      }
      throw;
    }
    try {
      writer_.run("COMMIT", {});
    } catch (...) {
      try {
        writer_.run("ROLLBACK", {});
      } catch (...) {
      }
      throw;
    }
  }

  // The view of the database that a transaction's body gets: the writer's
  // connection, already locked by the transaction.
  class InTransaction final : public Database {
   public:
    explicit InTransaction(SqliteDatabase& owner) : owner_(owner) {}
    std::string kind() const override { return owner_.kind(); }
    SqlRows query(std::string_view sql, const std::vector<SqlValue>& params) override {
      return owner_.writer_.run(sql, params);
    }
    void transaction(const std::function<void(Database& tx)>& body) override { body(*this); }

   private:
    SqliteDatabase& owner_;
  };

  // An idle reader's connection, or a new one while there are fewer than
  // kMaxReaders; else waits for one.
  Connection* take_reader() {
    std::unique_lock lock(readers_mutex_);
    for (;;) {
      if (!idle_readers_.empty()) {
        Connection* reader = idle_readers_.back();
        idle_readers_.pop_back();
        return reader;
      }
      if (open_readers_ < kMaxReaders) break;
      reader_freed_.wait(lock);
    }
    ++open_readers_;
    lock.unlock();
    try {
      return new Connection(path_, false);
    } catch (...) {
      lock.lock();
      --open_readers_;
      reader_freed_.notify_one();
      throw;
    }
  }

  void give_back(Connection* reader) {
    std::lock_guard lock(readers_mutex_);
    idle_readers_.push_back(reader);
    reader_freed_.notify_one();
  }

  static constexpr std::size_t kMaxReaders = 8;

  std::string path_;
  std::mutex mutex_;  // the writer's
  Connection writer_;
  SqliteWalFile wal_{path_ + "-wal"};
  SqliteCheckpointer checkpointer_;
  std::mutex readers_mutex_;
  std::condition_variable reader_freed_;
  std::vector<Connection*> idle_readers_;
  std::size_t open_readers_ = 0;
};

}  // namespace

std::unique_ptr<Database> open_sqlite_database(const std::string& path) {
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace slotladder
