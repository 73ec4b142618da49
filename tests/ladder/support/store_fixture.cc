/*
 * Takes a LadderStore through the steps of a match for the tests, over a new database of the kind
 * the test parameter names. Submitting, leasing and reporting share one store and the time in
 * `now_`, which no helper here moves. Since a lease takes whatever the store hands out next, the
 * helpers that play a match expect no other match to be waiting.
 */
#include "support/store_fixture.h"

#include "ladder/versions/sha256.h"

namespace slotladder::testing {

slotarena::GameRecord game_record(int status, const char* failure0, const char* failure1) {
  slotarena::GameRecord r;
  r.status = status;
  r.verdict = "verdict " + std::to_string(status);
  r.seats[0].name = "seat0";
  r.seats[1].name = "seat1";
  if (failure0) r.seats[0].failure = failure0;
  if (failure1) r.seats[1].failure = failure1;
  r.host = "test";
  return r;
}

void StoreTest::SetUp() {
  db_ = fresh_database(GetParam());
  store_ = std::make_unique<LadderStore>(*db_, config());
}

StoreConfig StoreTest::config() const {
  StoreConfig c;
  c.lease_seconds = 60;
  c.seed = 7;
  c.refit_every = 3;
  c.bt.bootstrap_samples = 0;
  return c;
}

std::string StoreTest::submit(const std::string& bot, const std::string& author) {
  // The same bot and author give the same sha, so a test needs a new pair of names for a distinct
  // one.
  VersionUpload upload{sha256_hex(bot + "/" + author), bot, author, "./" + bot, bot, "file"};
  return store_->submit_version(upload, now_).version.sha;
}

std::string StoreTest::active(const std::string& bot, const std::string& author) {
  std::string sha = submit(bot, author);
  Lease l = lease_next();
  EXPECT_EQ(l.kind, kValidation);
  // Validation is reported as one drawn game, while `played` reports two.
  MatchResult r{l.match, l.token, Outcome::played, {game_record(kDraw)}, "", ""};
  EXPECT_TRUE(store_->submit_result(r, now_).accepted);
  EXPECT_EQ(store_->version(sha)->state, kActive);
  return sha;
}

Lease StoreTest::lease_next(const std::string& worker) {
  auto l = store_->lease(worker, now_);
  // Throws because gtest's ASSERT macros need a function that returns void.
  if (!l) throw std::runtime_error("nothing to lease");
  return *l;
}

MatchResult StoreTest::played(const Lease& lease, int status0, int status1) const {
  return {lease.match, lease.token, Outcome::played, {game_record(status0), game_record(status1)}, "", ""};
}

void StoreTest::play_rated(const std::string& a, const std::string& b, int status0, int status1) {
  // Written straight into the table, so the test picks the pair and the seats itself.
  db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
             {a, b, now_});
  Lease l = lease_next();
  // Catches another queued match being leased first. A failed ASSERT leaves only this helper, and
  // the calling test goes on.
  ASSERT_EQ(l.versions[0].version, a);
  ASSERT_TRUE(store_->submit_result(played(l, status0, status1), now_).accepted);
}

std::int64_t StoreTest::count(const std::string& sql) { return db_->query(sql)[0].integer(0); }

}  // namespace slotladder::testing
