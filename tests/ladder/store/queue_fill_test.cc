// Filling the queue: the matchmaker's pairings between active versions,
// topped up to the target and no further.
#include <algorithm>
#include <map>
#include <set>

#include "ladder/server/background_loops.h"
#include "support/store_fixture.h"

namespace slotladder::testing {
namespace {

using QueueFill = StoreTest;

TEST_P(QueueFill, TopsUpToTheTargetWithPairsOfActiveVersions) {
  std::set<std::string> active_versions;
  for (const char* bot : {"a", "b", "c", "d", "e"}) active_versions.insert(active(bot, std::string("author-") + bot));
  store_->retire_version(active("gone", "bob"), {Role::admin, "root"}, now_);
  submit("waiting", "ann");  // validating: never paired

  EXPECT_EQ(store_->fill_queue(now_), 4);
  EXPECT_EQ(store_->fill_queue(now_), 0);  // at the target already
  auto queued = store_->queue();
  ASSERT_EQ(queued.size(), 5u);  // with the validation match
  for (const auto& m : queued) {
    if (m.kind != kRated) continue;
    EXPECT_TRUE(active_versions.count(m.seat_a)) << m.seat_a;
    EXPECT_TRUE(active_versions.count(m.seat_b)) << m.seat_b;
    EXPECT_NE(m.seat_a, m.seat_b);
    auto a = store_->version(m.seat_a);
    EXPECT_EQ(a->waiting_since, now_);
  }
  // Leasing one makes room for one more.
  lease_next();  // the validation match goes first
  Lease rated = lease_next();
  EXPECT_EQ(rated.kind, kRated);
  EXPECT_EQ(store_->fill_queue(now_ + 1), 1);
}

// Each fill knows the matches queued by the fills before it (the store
// keeps each version's recent past and reads only what is new): a version's
// last opponent is not drawn again while another is there.
TEST_P(QueueFill, AvoidsTheLastOpponentAcrossFills) {
  for (const char* bot : {"a", "b", "c"}) active(bot, std::string("author-") + bot);
  StoreConfig c = config();
  c.queue_target = 1;
  c.matchmaking.avoid_recent = 1;
  LadderStore store(*db_, c);
  std::map<std::string, std::string> last_opponent;
  for (int round = 0; round < 12; ++round) {
    ASSERT_EQ(store.fill_queue(now_ + round), 1);
    auto lease = store.lease("w1", now_ + round);  // leased, it makes room for the next
    ASSERT_TRUE(lease);
    const auto& a = lease->versions[0].version;
    const auto& b = lease->versions[1].version;
    EXPECT_NE(last_opponent[a], b) << "round " << round;
    last_opponent[a] = b;
    last_opponent[b] = a;
  }
}

TEST_P(QueueFill, NeedsTwoActiveVersions) {
  active("alone", "ann");
  EXPECT_EQ(store_->fill_queue(now_), 0);
  EXPECT_TRUE(store_->queue().empty());
}

// The server fills the queue before it answers: a lease whose worker went
// away while the server was down is back in it, and the queue is at its
// target, so that workers waiting for the server find matches at once.
TEST_P(QueueFill, FilledBeforeServingWithExpiredLeasesBack) {
  for (const char* bot : {"a", "b", "c"}) active(bot, std::string("author-") + bot);
  ASSERT_EQ(store_->fill_queue(now_), 4);
  Lease abandoned = lease_next();
  int told = 0;
  LoopConfig loop;
  loop.on_queued = [&told] { ++told; };
  BackgroundLoops loops(*store_, loop);
  double later = now_ + config().lease_seconds + 1;
  EXPECT_TRUE(loops.fill_before_serving(later));
  EXPECT_EQ(told, 1);
  auto queued = store_->queue();
  EXPECT_EQ(queued.size(), 4u);  // the abandoned match back, none added
  EXPECT_TRUE(std::any_of(queued.begin(), queued.end(), [&](const auto& m) { return m.id == abandoned.match; }));
}

INSTANTIATE_TEST_SUITE_P(Databases, QueueFill, ::testing::ValuesIn(database_kinds()), DatabaseKindName());

}  // namespace
}  // namespace slotladder::testing
