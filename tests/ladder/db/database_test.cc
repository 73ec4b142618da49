// The database interface as the store relies on it, on every backend.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <thread>

#include "ladder/db/sqlite_database.h"
#include "support/test_databases.h"

namespace slotladder {
namespace {

class DatabaseTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Each test gets its own database with an empty t. The unique name serves the conflict test, and
  // x may be null.
  void SetUp() override {
    db_ = testing::fresh_database(GetParam());
    db_->query("CREATE TABLE t(id BIGINT PRIMARY KEY, name TEXT UNIQUE, x DOUBLE PRECISION)");
  }
  std::unique_ptr<Database> db_;
};

TEST_P(DatabaseTest, ParametersBindByNumberAndMayRepeat) {
  // The values are listed as $1, $2, $3 while the columns take $2, $1, $3, so 7 reaches id only if
  // binding goes by number.
  db_->query("INSERT INTO t(id, name, x) VALUES ($2, $1, $3)", {std::string("a"), std::int64_t{7}, nullptr});
  // AND binds tighter than OR, so this asks for id 7 with name a, or id 107. Two values fill three
  // places.
  auto rows = db_->query("SELECT id, name, x FROM t WHERE id = $1 AND name = $2 OR id = $1 + 100",
                         {std::int64_t{7}, std::string("a")});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].integer(0), 7);
  EXPECT_EQ(rows[0].text(1), "a");
  EXPECT_FALSE(rows[0][2].has_value());
  // A null shows as an empty optional, but reading it as a number throws instead of yielding 0.
  EXPECT_THROW(rows[0].real(2), DatabaseFailure);
}

TEST_P(DatabaseTest, DoublesComeBackToTheLastBit) {
  // 0.1 + 0.2 needs 17 significant digits to survive as text, and 5e-324 is the smallest positive
  // double.
  const double values[] = {1500.0, 1464.0506705393013, 0.1 + 0.2, 1e-300, -290.31896381518484, 5e-324};
  std::int64_t id = 0;
  for (double v : values) db_->query("INSERT INTO t(id, x) VALUES ($1, $2)", {++id, v});
  auto rows = db_->query("SELECT x FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), std::size(values));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].real(0), values[i]) << i;
}

TEST_P(DatabaseTest, TransactionRollsBackWhenItsBodyThrows) {
  EXPECT_THROW(db_->transaction([](Database& tx) {
    tx.query("INSERT INTO t(id, name) VALUES (1, 'a')");
    throw std::runtime_error("stop");
  }),
               std::runtime_error);
  // The same row is then inserted again, which works only if the rollback freed both its id and
  // its name.
  EXPECT_TRUE(db_->query("SELECT id FROM t").empty());
  db_->transaction([](Database& tx) { tx.query("INSERT INTO t(id, name) VALUES (1, 'a')"); });
  EXPECT_EQ(db_->query("SELECT id FROM t").size(), 1u);
}

TEST_P(DatabaseTest, UniqueViolationIsAConflict) {
  db_->query("INSERT INTO t(id, name) VALUES (1, 'a')");
  try {
    db_->query("INSERT INTO t(id, name) VALUES (2, 'a')");
    FAIL() << "a second 'a' was accepted";
  } catch (const DatabaseFailure& failure) {
    EXPECT_EQ(failure.kind(), DatabaseFailure::Kind::conflict) << failure.what();
  }
}

// Read-modify-write inside transactions from many threads loses no update.
TEST_P(DatabaseTest, TransactionsSerialiseWriters) {
  db_->query("INSERT INTO t(id, x) VALUES (1, 0)");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i)
        db_->transaction([](Database& tx) {
          // If two transactions could both read 5 here, both would write 6 and one update would be
          // lost.
          double x = tx.query("SELECT x FROM t WHERE id = 1")[0].real(0);
          tx.query("UPDATE t SET x = $1 WHERE id = 1", {x + 1});
        });
    });
  for (auto& thread : threads) thread.join();
  // 4 threads of 50 increments give 200, and whole numbers this small are exact in a double.
  EXPECT_EQ(db_->query("SELECT x FROM t WHERE id = 1")[0].real(0), 200.0);
}

// Commits flushed at once, later or never are seen in the order they were
// made, and a flush keeps them all.
TEST_P(DatabaseTest, CommitsOfEveryFlushAreSeenInOrder) {
  using Flush = TransactionMode::Flush;
  const Flush modes[] = {Flush::never, Flush::later, Flush::at_commit, Flush::never, Flush::later};
  std::int64_t id = 0;
  for (Flush flush : modes) {
    ++id;
    db_->transaction_as({.flush = flush}, [&](Database& tx) {
      double last = tx.query("SELECT COALESCE(MAX(x), 0) FROM t")[0].real(0);
      tx.query("INSERT INTO t(id, x) VALUES ($1, $2)", {id, last + 1});
    });
    if (flush == Flush::later) db_->flush_commits();
  }
  auto rows = db_->query("SELECT id, x FROM t ORDER BY id");
  ASSERT_EQ(rows.size(), std::size(modes));
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].real(1), static_cast<double>(i + 1)) << i;
}

INSTANTIATE_TEST_SUITE_P(Databases, DatabaseTest, ::testing::ValuesIn(testing::database_kinds()),
                         testing::DatabaseKindName());

// The WAL is copied into the database, and starts over, while commits keep
// coming, however fast: it stays a few megabytes long however much is
// written, and nothing written is lost. (Commits this fast outrun the
// checkpoints' thread: the writer then checkpoints by itself, at 4000 pages.)
TEST(SqliteDatabase, TheWalStartsOverWhileCommitsKeepComing) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("slotladder-wal-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  constexpr int kCommits = 1500, kRowsPerCommit = 8;
  const std::string payload(4000, 'x');  // about a page a row: 48 MB in all
  {
    auto db = open_sqlite_database((folder / "ladder.db").string());
    db->query("CREATE TABLE t(id BIGINT PRIMARY KEY, payload TEXT)");
    std::int64_t id = 0;
    for (int c = 0; c < kCommits; ++c) {
      db->transaction_as({.flush = TransactionMode::Flush::never}, [&](Database& tx) {
        for (int r = 0; r < kRowsPerCommit; ++r) tx.query("INSERT INTO t(id, payload) VALUES ($1, $2)", {++id, payload});
      });
      if (c % 100 == 0) db->query("SELECT COUNT(*) FROM t");  // a reader now and then, as pages do
    }
    // 4000 pages of 4 KiB, and the commit that crossed them.
    EXPECT_LT(fs::file_size(folder / "ladder.db-wal"), 20u << 20) << "the WAL grew with what was written";
  }
  auto reopened = open_sqlite_database((folder / "ladder.db").string());
  EXPECT_EQ(reopened->query("SELECT COUNT(*) FROM t")[0].integer(0), kCommits * kRowsPerCommit);
  reopened.reset();
  fs::remove_all(folder);
}

}  // namespace
}  // namespace slotladder
