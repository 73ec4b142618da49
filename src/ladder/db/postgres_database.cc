// PostgreSQL through libpq: a small pool of connections shared by the
// server's threads, each statement prepared once per connection. Parameters
// travel as text (integers as bigint and doubles as double precision, so that
// `$1 + 1` resolves, and a function taking an integer needs a CAST; strings
// untyped, so that the server reads them as the column they meet). Failures are sorted by their SQLSTATE: a server that
// is gone is `unavailable` (the HTTP layer answers 503 and the client retries),
// a unique or foreign-key violation is a `conflict`.
//
// Writers are serialised by one transaction-scoped advisory lock, taken by
// every transaction and every lone write, so that a read-modify-write inside
// a transaction is as safe as under SQLite's single writer, across every
// process that shares the database. An unserialised transaction (a lease,
// which locks only the rows it takes) does without it.
#include "ladder/db/postgres_database.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace slotladder {

namespace {

// Connections kept at most; a thread that finds them all busy waits for one.
constexpr std::size_t kMaxConnections = 16;
// A transaction's start, and the advisory lock every writer holds until its
// transaction ends ("slotlad"): sent with the transaction's first statement.
constexpr const char* kBegin = "BEGIN";
constexpr const char* kTakeWriterLock = "SELECT pg_advisory_xact_lock(32496501364171108)";
// An unflushed transaction's commit: written to the WAL in order, and
// flushed by the next flushed commit or within the server's own delay.
constexpr const char* kDoNotWaitForFlush = "SET LOCAL synchronous_commit TO OFF";
// Statements sent in one pipeline at most.
constexpr std::size_t kPipelineLength = 128;
// PostgreSQL's type numbers (pg_type.oid) for the typed parameters.
constexpr Oid kInt8Oid = 20;
constexpr Oid kFloat8Oid = 701;

using Kind = DatabaseFailure::Kind;

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string first_line(std::string text) {
  std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// SQLSTATEs worth retrying: the connection is gone (class 08), the server is
// shutting down or starting (57P01..57P03), out of connections or space
// (class 53), or the transaction lost a race (class 40).
bool worth_retrying(std::string_view state) {
  return starts_with(state, "08") || state == "57P01" || state == "57P02" || state == "57P03" ||
         starts_with(state, "53") || starts_with(state, "40");
}

// The failure a statement met. Only the primary message is kept: the details
// can quote the values of a row (a token's hash), which stay in the database.
DatabaseFailure failure_of(PGconn* conn, const PGresult* result) {
  const char* state_field = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string_view state = state_field ? state_field : "";
  std::string message = primary ? primary : first_line(PQerrorMessage(conn));
  Kind kind = Kind::other;
  if (state == "53100") {  // disk_full
    kind = Kind::full;
  } else if (PQstatus(conn) != CONNECTION_OK || worth_retrying(state)) {
    kind = Kind::unavailable;
  } else if (starts_with(state, "23")) {
    kind = Kind::conflict;
  }
  return DatabaseFailure(kind, "PostgreSQL: " + message);
}

// A double as PostgreSQL reads it back exactly: the shortest text that round
// trips, and the server's own names for the values that are no numbers.
std::string double_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  std::array<char, 32> buffer;
  auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), end);
}

// The parameters of one statement as libpq takes them.
struct Parameters {
  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<Oid> types;

  explicit Parameters(const std::vector<SqlValue>& params) {
    texts.reserve(params.size());
    for (const SqlValue& param : params) {
      Oid type = 0;
      if (const auto* integer = std::get_if<std::int64_t>(&param)) {
        texts.push_back(std::to_string(*integer));
        type = kInt8Oid;
      } else if (const auto* real = std::get_if<double>(&param)) {
        texts.push_back(double_text(*real));
        type = kFloat8Oid;
      } else if (const auto* text = std::get_if<std::string>(&param)) {
        // A text parameter ends at its first NUL byte, and PostgreSQL's text
        // holds none: refused rather than cut short.
        if (text->find('\0') != std::string::npos)
          throw DatabaseFailure(Kind::other, "PostgreSQL: a text value holds a NUL byte");
        texts.push_back(*text);
      } else {
        texts.emplace_back();
      }
      types.push_back(type);
    }
    for (std::size_t i = 0; i < params.size(); ++i)
      values.push_back(std::holds_alternative<std::nullptr_t>(params[i]) ? nullptr : texts[i].c_str());
  }
};

SqlRows rows_of(const PGresult* result) {
  SqlRows rows;
  int row_count = PQntuples(result), column_count = PQnfields(result);
  rows.reserve(static_cast<std::size_t>(row_count));
  for (int r = 0; r < row_count; ++r) {
    SqlRow row;
    row.columns.reserve(static_cast<std::size_t>(column_count));
    for (int c = 0; c < column_count; ++c) {
      if (PQgetisnull(result, r, c)) {
        row.columns.emplace_back(std::nullopt);
      } else {
        row.columns.emplace_back(std::string(PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c))));
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// One connection and the statements prepared on it, so that a statement
// the ladder runs again and again is parsed and planned once per connection.
struct Connection {
  PGconn* pg = nullptr;
  std::unordered_map<std::string, std::string> prepared;  // parameter types + SQL -> statement name
  int named = 0;
  bool broken = false;  // left in a state it cannot be used from again: the pool closes it
};

// Statements kept prepared on a connection at most; the ladder's own are far
// fewer, so the bound only guards against SQL built with values inside.
constexpr std::size_t kMaxPrepared = 512;

Result checked(PGconn* conn, PGresult* raw) {
  Result result(raw);
  ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) throw failure_of(conn, result.get());
  return result;
}

// Runs statements with no parameters and no rows (BEGIN, COMMIT), several at
// once when separated by semicolons: one round trip.
void run_plain(Connection& c, const char* sql) { checked(c.pg, PQexec(c.pg, sql)); }

// Runs one statement on `c` (one at a time, as under SQLite).
SqlRows run(Connection& c, std::string_view sql, const std::vector<SqlValue>& params) {
  Parameters p(params);
  std::string key(p.types.size() * sizeof(Oid), '\0');
  if (!p.types.empty()) std::memcpy(key.data(), p.types.data(), key.size());
  key.append(sql);
  auto found = c.prepared.find(key);
  if (found == c.prepared.end()) {
    if (c.prepared.size() >= kMaxPrepared) {
      run_plain(c, "DEALLOCATE ALL");
      c.prepared.clear();
    }
    std::string name = "slotladder_" + std::to_string(++c.named);
    std::string text(sql);
    checked(c.pg, PQprepare(c.pg, name.c_str(), text.c_str(), static_cast<int>(params.size()), p.types.data()));
    found = c.prepared.emplace(std::move(key), std::move(name)).first;
  }
  Result result = checked(c.pg, PQexecPrepared(c.pg, found->second.c_str(), static_cast<int>(params.size()),
                                               p.values.data(), nullptr, nullptr, 0));
  return rows_of(result.get());
}

// A statement of a pipeline: one of the ladder's, prepared once per
// connection, or a plain one without parameters (BEGIN, COMMIT).
struct Statement {
  std::string sql;
  std::vector<SqlValue> params;
  bool plain = false;
};

// Leaves pipeline mode; a connection that cannot (results still unread
// after a failure) is left broken, and the pool closes it.
void leave_pipeline(Connection& c) {
  if (PQpipelineStatus(c.pg) == PQ_PIPELINE_OFF) return;
  if (PQexitPipelineMode(c.pg) != 1) c.broken = true;
}

// Sends `statements` at once, in one round trip, and returns each one's
// rows. The first failure is thrown once every answer has been read (the
// server skips what follows a failure until the pipeline's end).
std::vector<SqlRows> run_pipeline(Connection& c, const std::vector<Statement>& statements) {
  struct Sent {
    std::size_t statement;
    std::string prepared_key;  // a statement being prepared now: its key once the server took it
    std::string prepared_name;
  };
  if (c.prepared.size() >= kMaxPrepared) {
    run_plain(c, "DEALLOCATE ALL");
    c.prepared.clear();
  }
  if (PQenterPipelineMode(c.pg) != 1) throw failure_of(c.pg, nullptr);
  std::vector<Sent> sent;
  std::vector<SqlRows> rows(statements.size());
  std::optional<DatabaseFailure> failure;
  auto send_failed = [&] {
    failure = failure_of(c.pg, nullptr);
    leave_pipeline(c);
    throw *failure;
  };
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const Statement& st = statements[i];
    if (st.plain) {
      if (PQsendQueryParams(c.pg, st.sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) send_failed();
      sent.push_back({i, {}, {}});
      continue;
    }
    Parameters p(st.params);
    std::string key(p.types.size() * sizeof(Oid), '\0');
    if (!p.types.empty()) std::memcpy(key.data(), p.types.data(), key.size());
    key.append(st.sql);
    auto found = c.prepared.find(key);
    std::string name;
    if (found == c.prepared.end()) {
      name = "slotladder_" + std::to_string(++c.named);
      if (PQsendPrepare(c.pg, name.c_str(), st.sql.c_str(), static_cast<int>(st.params.size()), p.types.data()) != 1)
        send_failed();
      sent.push_back({statements.size(), key, name});
    } else {
      name = found->second;
    }
    if (PQsendQueryPrepared(c.pg, name.c_str(), static_cast<int>(st.params.size()), p.values.data(), nullptr,
                            nullptr, 0) != 1)
      send_failed();
    sent.push_back({i, {}, {}});
  }
  if (PQpipelineSync(c.pg) != 1) send_failed();
  for (const Sent& s : sent) {
    bool any = false;
    while (PGresult* raw = PQgetResult(c.pg)) {
      any = true;
      Result result(raw);
      ExecStatusType status = PQresultStatus(raw);
      if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        if (!s.prepared_key.empty()) {
          if (c.prepared.size() < kMaxPrepared) c.prepared.emplace(s.prepared_key, s.prepared_name);
        } else if (status == PGRES_TUPLES_OK) {
          rows[s.statement] = rows_of(raw);
        }
      } else if (status != PGRES_PIPELINE_ABORTED && !failure) {
        failure = failure_of(c.pg, raw);
      }
    }
    if (!any && PQstatus(c.pg) != CONNECTION_OK) {
      if (!failure) failure = failure_of(c.pg, nullptr);
      break;
    }
  }
  if (PQstatus(c.pg) == CONNECTION_OK) {
    Result sync(PQgetResult(c.pg));
    if (!sync || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
      if (!failure) failure = failure_of(c.pg, sync.get());
    }
  }
  leave_pipeline(c);
  if (failure) throw *failure;
  return rows;
}

// A statement that may write, and so must hold the writers' lock when it runs
// alone. Everything else (reads, and statements that cannot run inside a
// transaction such as CREATE DATABASE) runs as it is.
bool writes(std::string_view sql) {
  std::size_t start = sql.find_first_not_of(" \t\r\n(");
  if (start == std::string_view::npos) return false;
  std::string word;
  for (char c : sql.substr(start)) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "WITH" || word == "MERGE";
}

void ignore_notice(void*, const char*) {}

// A connection that is still worth using: open, idle, and with nothing
// waiting to be read. An idle connection receives nothing but what a server
// says as it goes (a goodbye, then the end of the stream), so whatever waits
// is read, and the connection kept only when libpq still finds it open. The
// end of the stream shows only on a read of its own, hence the loop.
bool still_open(PGconn* conn) {
  if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) return false;
  for (int reads = 0; reads < 8; ++reads) {
    pollfd waiting{PQsocket(conn), POLLIN, 0};
    int ready = ::poll(&waiting, 1, 0);
    if (ready < 0) return false;
    if (ready == 0) return true;
    if (PQconsumeInput(conn) == 0 || PQstatus(conn) != CONNECTION_OK) return false;
  }
  return false;
}

class Pool {
 public:
  explicit Pool(std::string url) : url_(std::move(url)) {}
  ~Pool() {
    for (Connection* conn : idle_) close(conn);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // An open connection, idle until now or new. Throws `unavailable` when the
  // server cannot be reached.
  Connection* acquire() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (!idle_.empty()) {
        Connection* conn = idle_.back();
        idle_.pop_back();
        if (still_open(conn->pg)) return conn;
        close(conn);
        --open_;
      }
      if (open_ < kMaxConnections) break;
      freed_.wait(lock);
    }
    ++open_;
    lock.unlock();
    PGconn* pg = connect();
    if (!pg) {
      lock.lock();
      --open_;
      freed_.notify_one();
      throw DatabaseFailure(Kind::unavailable, "PostgreSQL: cannot connect: " + last_connect_error_);
    }
    return new Connection{pg, {}, 0, false};
  }

  // Gives `conn` back; one that is broken or left inside a transaction is
  // closed instead.
  void release(Connection* conn) {
    bool keep = !conn->broken && PQstatus(conn->pg) == CONNECTION_OK && PQtransactionStatus(conn->pg) == PQTRANS_IDLE;
    if (!keep) close(conn);
    std::lock_guard lock(mutex_);
    if (keep) {
      idle_.push_back(conn);
    } else {
      --open_;
    }
    freed_.notify_one();
  }

  // Connects once, so that a wrong URL or a server that is down shows at
  // start and not at the first request.
  void check() { release(acquire()); }

 private:
  static void close(Connection* conn) {
    PQfinish(conn->pg);
    delete conn;
  }

  PGconn* connect() {
    // Defaults first: what the URL says comes later and wins.
    const char* keys[] = {"connect_timeout", "application_name", "client_encoding", "dbname", nullptr};
    const char* values[] = {"10", "slotladder", "UTF8", url_.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (conn && PQstatus(conn) == CONNECTION_OK) {
      PQsetNoticeProcessor(conn, ignore_notice, nullptr);
      return conn;
    }
    std::string error = conn ? first_line(PQerrorMessage(conn)) : "out of memory";
    if (conn) PQfinish(conn);
    std::lock_guard lock(mutex_);
    last_connect_error_ = error;
    return nullptr;
  }

  std::string url_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<Connection*> idle_;
  std::size_t open_ = 0;
  std::string last_connect_error_;
};

// A connection borrowed from the pool for one call.
class Borrowed {
 public:
  explicit Borrowed(Pool& pool) : pool_(pool), conn_(pool.acquire()) {}
  ~Borrowed() { pool_.release(conn_); }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  Connection& get() const { return *conn_; }

 private:
  Pool& pool_;
  Connection* conn_;
};

// Ends the transaction on `conn` after a failure. A rollback that fails too
// leaves the connection inside a transaction, and the pool closes it.
void roll_back(Connection& c) {
  if (!c.broken) Result(PQexec(c.pg, "ROLLBACK"));
}

// The database as seen inside one transaction: every call on its connection.
// A transaction inside it is part of it, as under SQLite. Round trips are
// what a transaction costs under the writers' lock, so BEGIN and the lock go
// with the first statement, and statements whose rows are not needed
// (execute) wait for the next statement or the commit.
class PostgresTransaction : public Database {
 public:
  // The commit waits until the server has flushed it (the server's own
  // setting, on by default), unless it is never to be flushed: a commit
  // flushed later is flushed at once, for an unflushed commit is seen
  // before it is kept, and a server that lost it would leave the ladder's
  // copies of its log (the refit's, the histories') ahead of the log. Only
  // a serialised transaction takes the writers' lock.
  PostgresTransaction(Connection& conn, const TransactionMode& mode) : conn_(conn), mode_(mode) {}
  std::string kind() const override { return "postgresql"; }
  SqlRows query(std::string_view sql, const std::vector<SqlValue>& params) override {
    pending_.push_back({std::string(sql), params, false});
    return flush().back();
  }
  void execute(std::string_view sql, const std::vector<SqlValue>& params) override {
    pending_.push_back({std::string(sql), params, false});
  }
  void transaction(const std::function<void(Database& tx)>& body) override { body(*this); }

  // Sends what waits, and COMMIT; nothing at all when nothing was asked.
  void commit() {
    if (!begun_ && pending_.empty()) return;
    pending_.push_back({"COMMIT", {}, true});
    flush();
  }

 private:
  std::vector<SqlRows> flush() {
    std::vector<Statement> batch;
    if (!begun_) {
      batch.push_back({kBegin, {}, true});
      if (mode_.serialised) batch.push_back({kTakeWriterLock, {}, true});
      if (mode_.flush == TransactionMode::Flush::never) batch.push_back({kDoNotWaitForFlush, {}, true});
    }
    for (auto& st : pending_) batch.push_back(std::move(st));
    pending_.clear();
    begun_ = true;
    // In pieces: the answers wait in the socket while more is sent, and a
    // long pipeline could fill it both ways.
    std::vector<SqlRows> rows;
    for (std::size_t at = 0; at < batch.size(); at += kPipelineLength) {
      std::vector<Statement> piece(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(at)),
                                   std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(
                                                                              std::min(batch.size(), at + kPipelineLength))));
      auto answers = run_pipeline(conn_, piece);
      for (auto& a : answers) rows.push_back(std::move(a));
    }
    return rows;
  }

  Connection& conn_;
  const TransactionMode mode_;
  bool begun_ = false;
  std::vector<Statement> pending_;
};

class PostgresDatabase : public Database {
 public:
  explicit PostgresDatabase(const std::string& url) : pool_(url) { pool_.check(); }
  std::string kind() const override { return "postgresql"; }

  SqlRows query(std::string_view sql, const std::vector<SqlValue>& params) override {
    if (!writes(sql)) {
      Borrowed conn(pool_);
      return run(conn.get(), sql, params);
    }
    SqlRows rows;
    transaction([&](Database& tx) { rows = tx.query(sql, params); });
    return rows;
  }

  void transaction(const std::function<void(Database& tx)>& body) override { run_transaction(body, {}); }

  void transaction_as(const TransactionMode& mode, const std::function<void(Database& tx)>& body) override {
    run_transaction(body, mode);
  }

  bool concurrent_writers() const override { return true; }

 private:
  void run_transaction(const std::function<void(Database& tx)>& body, const TransactionMode& mode) {
    Borrowed conn(pool_);
    try {
      PostgresTransaction tx(conn.get(), mode);
      body(tx);
      tx.commit();
    } catch (...) {
      roll_back(conn.get());
      throw;
    }
  }

  Pool pool_;
};

}  // namespace

std::unique_ptr<Database> open_postgres_database(const std::string& url) {
  return std::make_unique<PostgresDatabase>(url);
}

}  // namespace slotladder
