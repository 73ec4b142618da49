// A ladder's database as the first schema left it, games and all, upgraded
// by a newer server at its start: every row it held reads back the same,
// recompute over its match log gives what it gives on a ladder that always
// had the new schema, and it takes new results, with what the new columns
// keep.
#include <string>
#include <vector>

#include "support/store_fixture.h"

namespace slotladder::testing {
namespace {

// The tables of the first schema and their columns then (a migration once
// landed never changes, so neither does this).
struct Table {
  const char* name;
  const char* columns;
  const char* order;
};
const Table kFirstSchema[] = {
    {"tokens", "hash, role, name, created, revoked", "hash"},
    {"versions",
     "sha, bot, author, cmd, file_name, kind, state, stderr, created, rating, rd, volatility, rated_at, games, "
     "last_game, bt, bt_low, bt_high, waiting_since, activated",
     "sha"},
    {"matches",
     "id, kind, seat_a, seat_b, seed, state, lease, lease_deadline, worker, created, finished, log_seq, attempts, "
     "reported_lease",
     "id"},
    {"games", "id, match_id, game_index, seat0, seat1, status, verdict, record, replay, played, winner, failure0, failure1",
     "id"},
    {"workers", "name, last_seen, games", "name"},
    {"settings", "key, value", "key"},
};

SqlRows rows_of(Database& db, const Table& t) {
  return db.query(std::string("SELECT ") + t.columns + " FROM " + t.name + " ORDER BY " + t.order);
}

// Copies the first schema's columns of every row, as text: each database
// reads it back into the column's type.
void copy_first_schema(Database& from, Database& to) {
  to.transaction([&](Database& tx) {
    for (const auto& t : kFirstSchema)
      for (const auto& row : rows_of(from, t)) {
        std::string marks;
        std::vector<SqlValue> values;
        for (std::size_t i = 0; i < row.columns.size(); ++i) {
          marks += (i ? ", $" : "$") + std::to_string(i + 1);
          values.push_back(row[i] ? SqlValue(*row[i]) : SqlValue(nullptr));
        }
        tx.execute(std::string("INSERT INTO ") + t.name + "(" + t.columns + ") VALUES (" + marks + ")", values);
      }
    // Identity columns go on from the rows there, as after a restore.
    if (tx.kind() == "postgresql")
      for (const char* table : {"matches", "games"})
        tx.query(std::string("SELECT setval(pg_get_serial_sequence('") + table + "', 'id'), MAX(id)) FROM " + table);
  });
}

class MigrationUpgrade : public StoreTest {};

TEST_P(MigrationUpgrade, AFirstSchemaLadderWithGamesUpgradesAndPlaysOn) {
  // A ladder's life on the current schema: versions checked, one rejected,
  // rated matches with failures, a worker failure, a finals freeze.
  std::string a = active("a", "ann"), b = active("b", "bob"), c = active("c", "cid");
  std::string rejected = submit("r", "ann");
  Lease check = lease_next();
  ASSERT_TRUE(store_->submit_result({check.match, check.token, Outcome::played,
                                     {game_record(kSeat1Wins, slotarena::kLostStart)}, "no such file", ""},
                                    now_)
                  .accepted);
  for (int i = 0; i < 3; ++i) {
    now_ += 600;
    play_rated(a, b, kSeat0Wins, kDraw);
    play_rated(b, c, kSeat1Wins, kSeat0Invalid);
    play_rated(c, a, kDraw, kSeat1Wins);
  }
  db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
             {a, c, now_});
  Lease lost = lease_next();
  store_->submit_result({lost.match, lost.token, Outcome::worker_failure, {}, "", "no sandbox"}, now_);
  store_->freeze({a, b}, 1, now_);
  store_->create_token(Role::author, "dan", now_);

  // The same rows in a database that has only seen the first migration.
  auto old = fresh_database(GetParam());
  ASSERT_EQ(apply_migrations(*old, now_, 1), 1);
  copy_first_schema(*db_, *old);
  LadderStore upgraded(*old, config());
  EXPECT_EQ(old->query("SELECT COUNT(*) FROM schema_migrations")[0].integer(0), 3);

  for (const auto& t : kFirstSchema) {
    SCOPED_TRACE(t.name);
    auto before = rows_of(*db_, t), after = rows_of(*old, t);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_FALSE(after.empty());
    for (std::size_t r = 0; r < before.size(); ++r) EXPECT_EQ(after[r].columns, before[r].columns) << "row " << r;
  }
  EXPECT_EQ(old->query("SELECT COUNT(*) FROM games WHERE stderr0 IS NOT NULL OR stderr1 IS NOT NULL")[0].integer(0), 0);
  EXPECT_EQ(upgraded.version(rejected)->stderr_text, "no such file");

  auto live = store_->recompute(), again = upgraded.recompute();
  ASSERT_EQ(again.size(), live.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    SCOPED_TRACE(live[i].version);
    EXPECT_EQ(again[i].version, live[i].version);
    EXPECT_EQ(again[i].rating, live[i].rating);
    EXPECT_EQ(again[i].rd, live[i].rd);
    EXPECT_EQ(again[i].volatility, live[i].volatility);
    EXPECT_EQ(again[i].games, live[i].games);
  }

  // The histories the first schema did not keep are written at the
  // upgrade's start, as the live ladder wrote them with its results.
  auto live_histories = store_->rating_history({a, b, c}), upgraded_histories = upgraded.rating_history({a, b, c});
  for (const auto& sha : {a, b, c}) {
    SCOPED_TRACE(sha);
    const auto &kept = live_histories[sha], &written = upgraded_histories[sha];
    ASSERT_EQ(written.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(written[i].games, kept[i].games) << i;
      EXPECT_EQ(written[i].rating, kept[i].rating) << i;
      EXPECT_EQ(written[i].rd, kept[i].rd) << i;
      EXPECT_EQ(written[i].at, kept[i].at) << i;
    }
  }

  // It plays on: the finals' next match, with a failing seat's standard
  // error kept in the new columns.
  auto next = upgraded.lease("w2", now_);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->kind, kFinals);
  MatchResult result{next->match, next->token, Outcome::played,
                     {game_record(kSeat1Wins, slotarena::kLostCrash), game_record(kSeat0Wins)}, "", ""};
  auto receipt = upgraded.submit_result(result, now_, {}, {{std::optional<std::string>("segfault"), std::nullopt}});
  ASSERT_TRUE(receipt.accepted);
  EXPECT_EQ(upgraded.seat_stderr(receipt.game_ids.at(0), 0), "segfault");
  EXPECT_EQ(upgraded.finals_table().matches_left, 0);
}

INSTANTIATE_TEST_SUITE_P(Databases, MigrationUpgrade, ::testing::ValuesIn(database_kinds()), DatabaseKindName());

}  // namespace
}  // namespace slotladder::testing
