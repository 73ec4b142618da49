// A lease given back by a stopping worker: the match is queued again at
// once, unrated, without counting as a failed attempt; a lease that is no
// longer the worker's cannot give the match away.
#include "support/store_fixture.h"

namespace slotladder::testing {
namespace {

using Release = StoreTest;

void expect_refused(const std::function<void()>& call, StoreFailure::Kind kind) {
  try {
    call();
    ADD_FAILURE() << "not refused";
  } catch (const StoreFailure& failure) {
    EXPECT_EQ(failure.kind(), kind) << failure.what();
  }
}

TEST_P(Release, AGivenBackMatchIsLeasedAgainAtOnceAndRatedOnlyByItsNextHolder) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
             {a, b, now_});
  Lease first = lease_next("w1");
  EXPECT_TRUE(store_->release(first.match, first.token, now_));
  auto queued = store_->match(first.match);
  EXPECT_EQ(queued->state, kQueued);
  EXPECT_EQ(queued->attempts, 0);
  EXPECT_FALSE(queued->worker.has_value());
  EXPECT_FALSE(store_->release(first.match, first.token, now_));  // back already: nothing to do

  Lease second = lease_next("w2");  // at once, not after the first lease's deadline
  EXPECT_EQ(second.match, first.match);
  EXPECT_EQ(store_->match(first.match)->attempts, 1);
  expect_refused([&] { store_->release(first.match, first.token, now_); }, StoreFailure::Kind::conflict);
  expect_refused([&] { store_->submit_result(played(first, kSeat0Wins, kSeat1Wins), now_); },
                 StoreFailure::Kind::conflict);
  EXPECT_EQ(store_->match(first.match)->state, kLeased);

  EXPECT_TRUE(store_->submit_result(played(second, kSeat0Wins, kSeat1Wins), now_).accepted);
  expect_refused([&] { store_->release(second.match, second.token, now_); }, StoreFailure::Kind::conflict);
  EXPECT_EQ(store_->version(a)->games, 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE seat0 <> seat1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL"), 1);
  expect_refused([&] { store_->release(first.match + 1000, "nope", now_); }, StoreFailure::Kind::not_found);
}

INSTANTIATE_TEST_SUITE_P(Databases, Release, ::testing::ValuesIn(database_kinds()), DatabaseKindName());

}  // namespace
}  // namespace slotladder::testing
