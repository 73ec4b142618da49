// The PostgreSQL backend where a server can go away: failures the HTTP layer
// turns into 503, connections replaced after a restart, and writers from two
// servers sharing one database kept in order.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ladder/db/postgres_database.h"
#include "support/postgres_server.h"
#include "support/test_databases.h"

namespace slotladder {
namespace {

using Kind = DatabaseFailure::Kind;

// The kind of the failure `call` ends in, or nothing when it succeeds.
template <typename Call>
std::optional<Kind> failure_kind(Call call, std::string* message = nullptr) {
  try {
    call();
  } catch (const DatabaseFailure& failure) {
    if (message) *message = failure.what();
    return failure.kind();
  }
  return std::nullopt;
}

// Runs each of `bodies` on a thread of its own; a failure in one fails the
// test instead of ending the process.
void run_on_threads(const std::vector<std::function<void()>>& bodies) {
  std::vector<std::thread> threads;
  for (const auto& body : bodies)
    threads.emplace_back([&body] {
      try {
        body();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "a thread failed: " << e.what();
      }
    });
  for (auto& thread : threads) thread.join();
}

// Each failing statement on both databases, and the kind the HTTP layer acts on.
class DatabaseFailureKinds : public ::testing::TestWithParam<std::string> {};

TEST_P(DatabaseFailureKinds, AreSortedAlikeOnBothDatabases) {
  auto db = testing::fresh_database(GetParam());
  db->query("CREATE TABLE bots(name TEXT PRIMARY KEY, games INTEGER NOT NULL)");
  db->query("CREATE TABLE versions(sha TEXT PRIMARY KEY, bot TEXT NOT NULL REFERENCES bots(name))");
  db->query("INSERT INTO bots(name, games) VALUES ('a', 0)");
  const struct {
    const char* sql;
    Kind kind;
  } cases[] = {
      {"INSERT INTO bots(name, games) VALUES ('a', 1)", Kind::conflict},           // unique
      {"INSERT INTO bots(name, games) VALUES ('b', NULL)", Kind::conflict},        // not null
      {"INSERT INTO versions(sha, bot) VALUES ('f00', 'nobody')", Kind::conflict}, // foreign key
      {"INSERT INTO nowhere(x) VALUES (1)", Kind::other},                          // no such table
      {"SELEC 1", Kind::other},                                                    // syntax
  };
  for (const auto& c : cases) {
    std::string message;
    EXPECT_EQ(failure_kind([&] { db->query(c.sql); }, &message), c.kind) << c.sql << ": " << message;
    EXPECT_EQ(failure_kind([&] { db->transaction([&](Database& tx) { tx.query(c.sql); }); }), c.kind) << c.sql;
  }
  // Nothing of the failed statements stayed, and the database still serves.
  EXPECT_EQ(db->query("SELECT count(*) FROM bots")[0].integer(0), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, DatabaseFailureKinds, ::testing::ValuesIn(testing::database_kinds()),
                         testing::DatabaseKindName());

TEST(PostgresDatabase, ServerThatCannotBeReachedIsUnavailableAndItsPasswordUntold) {
  std::string message;
  auto kind = failure_kind(
      [&] { open_postgres_database("postgresql://ladder:hunter2secret@/ladder?host=/nonexistent-slotladder-socket"); },
      &message);
  EXPECT_EQ(kind, Kind::unavailable) << message;
  EXPECT_EQ(message.find("hunter2secret"), std::string::npos) << message;
}

// The server restarts under an open database: while it is down every call is
// `unavailable` (the HTTP layer's 503); once it is back the same object
// serves again, its idle connections to the old server replaced.
TEST(PostgresDatabase, ReconnectsAfterTheServerRestarts) {
  testing::PostgresServer server;
  auto db = open_postgres_database(server.new_database());
  db->query("CREATE TABLE t(x BIGINT)");
  // Several connections sit idle in the pool when the server goes.
  std::vector<std::function<void()>> inserts;
  for (std::int64_t i = 0; i < 4; ++i) inserts.push_back([&, i] { db->query("INSERT INTO t(x) VALUES ($1)", {i}); });
  run_on_threads(inserts);

  server.stop();
  EXPECT_EQ(failure_kind([&] { db->query("SELECT count(*) FROM t"); }), Kind::unavailable);
  EXPECT_EQ(failure_kind([&] { db->transaction([](Database& tx) { tx.query("INSERT INTO t(x) VALUES (9)"); }); }),
            Kind::unavailable);

  server.start();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(db->query("SELECT count(*) FROM t")[0].integer(0), 4) << "call " << i;
  db->transaction([](Database& tx) { tx.query("INSERT INTO t(x) VALUES (9)"); });
  EXPECT_EQ(db->query("SELECT count(*) FROM t")[0].integer(0), 5);
}

// A connection that dies inside a transaction: the transaction fails as
// `unavailable`, nothing of it stays, and the next call gets a new
// connection.
TEST(PostgresDatabase, ConnectionLostInsideATransactionIsUnavailable) {
  std::string url = testing::shared_postgres_server().new_database();
  auto db = open_postgres_database(url);
  auto other = open_postgres_database(url);
  db->query("CREATE TABLE t(x BIGINT)");
  auto kind = failure_kind([&] {
    db->transaction([&](Database& tx) {
      tx.query("INSERT INTO t(x) VALUES (1)");
      std::int64_t pid = tx.query("SELECT pg_backend_pid()")[0].integer(0);
      other->query("SELECT pg_terminate_backend(CAST($1 AS INTEGER))", {pid});
      tx.query("INSERT INTO t(x) VALUES (2)");
    });
  });
  EXPECT_EQ(kind, Kind::unavailable);
  EXPECT_EQ(db->query("SELECT count(*) FROM t")[0].integer(0), 0);
}

// Two servers on one database (or one server's many threads): transactions
// that read, then write what they read, and lone writes, lose no update.
TEST(PostgresDatabase, WritersOfTwoServersAreSerialised) {
  std::string url = testing::shared_postgres_server().new_database();
  std::unique_ptr<Database> servers[] = {open_postgres_database(url), open_postgres_database(url)};
  servers[0]->query("CREATE TABLE t(id BIGINT PRIMARY KEY, x BIGINT)");
  servers[0]->query("INSERT INTO t(id, x) VALUES (1, 0)");
  std::vector<std::function<void()>> writers;
  for (auto& db : servers) {
    for (int t = 0; t < 2; ++t)
      writers.push_back([&db] {
        for (int i = 0; i < 40; ++i)
          db->transaction([](Database& tx) {
            std::int64_t x = tx.query("SELECT x FROM t WHERE id = 1")[0].integer(0);
            tx.query("UPDATE t SET x = $1 WHERE id = 1", {x + 1});
          });
      });
    writers.push_back([&db] {
      for (int i = 0; i < 40; ++i) db->query("UPDATE t SET x = x + 1 WHERE id = 1");
    });
  }
  run_on_threads(writers);
  EXPECT_EQ(servers[1]->query("SELECT x FROM t WHERE id = 1")[0].integer(0), 2 * 3 * 40);
}

// An unserialised transaction runs while a serialised one holds the
// writers' lock; a serialised one waits for it.
TEST(PostgresDatabase, AnUnserialisedTransactionRunsBesideTheWritersLock) {
  auto db = open_postgres_database(testing::shared_postgres_server().new_database());
  db->query("CREATE TABLE t(id BIGINT PRIMARY KEY)");
  for (bool serialised : {false, true}) {
    SCOPED_TRACE(serialised ? "serialised" : "unserialised");
    db->query("DELETE FROM t");
    std::promise<void> holding, done;
    auto is_holding = holding.get_future();
    auto is_done = done.get_future();
    bool ran_beside = false;
    std::thread holder([&] {
      db->transaction([&](Database& tx) {
        tx.query("INSERT INTO t(id) VALUES (1)");
        holding.set_value();
        // Long enough for the other transaction, unless it waits for this one.
        ran_beside = is_done.wait_for(std::chrono::milliseconds(serialised ? 300 : 10000)) == std::future_status::ready;
      });
    });
    is_holding.wait();
    db->transaction_as({.flush = TransactionMode::Flush::never, .serialised = serialised},
                       [](Database& tx) { tx.query("INSERT INTO t(id) VALUES (2)"); });
    done.set_value();
    holder.join();
    EXPECT_EQ(ran_beside, !serialised);
    EXPECT_EQ(db->query("SELECT COUNT(*) FROM t")[0].integer(0), 2);
  }
}

}  // namespace
}  // namespace slotladder
