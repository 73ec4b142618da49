// The queue's rules on the store: leases expire back into the queue, a
// result counts once, a worker failure is never rated.
#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "support/store_fixture.h"

namespace slotladder::testing {
namespace {

using QueueRules = StoreTest;

TEST_P(QueueRules, AnExpiredLeaseGoesBackToTheQueueAndItsHolderIsTurnedAway) {
  // The validation match of this one upload is the only match in the queue, so every lease below
  // is about it.
  std::string sha = submit("bot", "ann");
  Lease first = lease_next("w1");
  EXPECT_FALSE(store_->lease("w2", now_).has_value());  // held by w1

  now_ += 59;  // heartbeats keep it
  double deadline = store_->heartbeat(first.match, first.token, now_);
  // A heartbeat counts the 60 seconds from its own time and does not add them to the old deadline:
  // leased at 0 and renewed at 59, the lease runs to 119, not 120.
  EXPECT_EQ(deadline, now_ + 60);
  now_ = deadline + 1;
  EXPECT_EQ(store_->expire_leases(now_), 1);
  EXPECT_EQ(store_->match(first.match)->state, kQueued);

  Lease second = lease_next("w2");
  EXPECT_EQ(second.match, first.match);
  // The token belongs to the lease and not to the match. This is how the store tells a late call
  // by w1 from one by w2, who now holds the same match.
  EXPECT_NE(second.token, first.token);
  EXPECT_EQ(store_->match(first.match)->attempts, 2);
  // The late result has the one game a validation match needs, so nothing but its old token can be
  // the reason for the refusal.
  MatchResult late{first.match, first.token, Outcome::played, {game_record(kDraw)}, "", ""};
  for (auto attempt : {0, 1}) {
    SCOPED_TRACE(attempt);
    try {
      if (attempt == 0)
        store_->heartbeat(first.match, first.token, now_);
      else
        store_->submit_result(late, now_);
      FAIL() << "the expired lease was honoured";
    } catch (const StoreFailure& failure) {
      EXPECT_EQ(failure.kind(), StoreFailure::Kind::conflict);
    }
  }
  // The refused result must not have settled the validation. The same game sent below with the
  // current token does.
  EXPECT_EQ(store_->version(sha)->state, kValidating);
  EXPECT_TRUE(store_->submit_result({second.match, second.token, Outcome::played, {game_record(kDraw)}, "", ""}, now_)
                  .accepted);
  EXPECT_EQ(store_->version(sha)->state, kActive);
}

// A lease call finds expired leases itself, without the background loop.
TEST_P(QueueRules, LeasingRequeuesExpiredLeasesOnItsOwn) {
  submit("bot", "ann");
  Lease first = lease_next("w1");
  // One second past the 60 a lease lasts, with no call to expire_leases() in between.
  now_ += 61;
  Lease again = lease_next("w2");
  EXPECT_EQ(again.match, first.match);
}

// Leases asked for at once may be served in one transaction: each asker
// still gets a match of its own, or an empty answer once the queue is out.
TEST_P(QueueRules, LeasesAskedTogetherEachGetAMatchOfTheirOwn) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  std::string waiting = submit("c", "cyd");  // its validation match goes first
  constexpr int kMatches = 40, kAskers = 52, kWorkers = 13;
  for (int k = 1; k < kMatches; ++k)
    db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
               {a, b, now_});
  std::vector<std::optional<Lease>> leases(kAskers);
  std::vector<std::string> failures(kAskers);
  std::vector<char> answered(kAskers, 0);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < kAskers; ++k)
    threads.emplace_back([&, k] {
      auto at = static_cast<std::size_t>(k);
      while (!go) std::this_thread::yield();
      try {
        // Several askers share a worker's name, as one machine's slots do.
        leases[at] = store_->lease("w" + std::to_string(k % kWorkers), now_);
      } catch (const std::exception& e) {
        failures[at] = e.what();
      }
      answered[at] = 1;
    });
  go = true;
  for (auto& t : threads) t.join();
  std::set<std::int64_t> matches;
  std::set<std::string> tokens;
  int empty = 0;
  for (int k = 0; k < kAskers; ++k) {
    SCOPED_TRACE("asker " + std::to_string(k));
    auto at = static_cast<std::size_t>(k);
    EXPECT_EQ(answered[at], 1);
    EXPECT_EQ(failures[at], "");
    if (!leases[at]) {
      ++empty;
      continue;
    }
    const Lease& l = *leases[at];
    EXPECT_TRUE(matches.insert(l.match).second) << "match " << l.match << " leased twice";
    EXPECT_TRUE(tokens.insert(l.token).second);
    auto stored = store_->match(l.match);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state, kLeased);
    EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE id = " + std::to_string(l.match) + " AND lease = '" + l.token + "'"), 1);
    EXPECT_EQ(stored->worker, "w" + std::to_string(k % kWorkers));
    EXPECT_EQ(stored->attempts, 1);
    EXPECT_EQ(l.deadline, now_ + 60);
    EXPECT_EQ(l.versions[0].version, l.kind == kValidation ? waiting : a);
  }
  EXPECT_EQ(static_cast<int>(matches.size()), kMatches);
  EXPECT_EQ(empty, kAskers - kMatches);
  EXPECT_EQ(count("SELECT COUNT(*) FROM workers"), kWorkers);
  // Each lease holds: its result is taken under its token.
  for (const auto& l : leases) {
    if (l && l->kind == kRated) {
      EXPECT_TRUE(store_->submit_result(played(*l, kSeat0Wins, kDraw), now_).accepted);
    }
  }
}

TEST_P(QueueRules, TheSameResultAgainChangesNothing) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  // The match is inserted by hand, not by fill_queue(), so that the seats are known and it is the
  // only one queued.
  db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
             {a, b, now_});
  Lease l = lease_next();
  // With the seats swapped in the second game, these statuses mean that a wins both.
  auto first = store_->submit_result(played(l, kSeat0Wins, kSeat1Wins), now_);
  EXPECT_TRUE(first.accepted);
  EXPECT_EQ(first.game_ids.size(), 2u);
  Version after_a = *store_->version(a);
  EXPECT_EQ(after_a.games, 2);

  now_ += 5;
  // The repeat turns the statuses around, so b would win both games. Had it been rated, a's
  // numbers below would differ.
  auto repeat = store_->submit_result(played(l, kSeat1Wins, kSeat0Wins), now_);
  EXPECT_FALSE(repeat.accepted);
  EXPECT_TRUE(repeat.game_ids.empty());
  Version again_a = *store_->version(a);
  EXPECT_EQ(again_a.rating, after_a.rating);
  EXPECT_EQ(again_a.rd, after_a.rd);
  EXPECT_EQ(again_a.games, 2);
  // In validation games a version plays itself, so the condition on the seats leaves them out of
  // the count.
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE seat0 <> seat1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL"), 1);
}

TEST_P(QueueRules, AWorkerFailureIsRequeuedAndNeverRated) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
             {a, b, now_});
  Version before = *store_->version(a);
  Lease l = lease_next("w1");
  MatchResult failure{l.match, l.token, Outcome::worker_failure, {}, "", "the sandbox did not start"};
  // Accepted means here that the report was taken, not that anything was rated.
  EXPECT_TRUE(store_->submit_result(failure, now_).accepted);
  // The first report has already ended the lease. Sending it again gives a receipt that is not
  // accepted, and no exception, so a worker may safely repeat a report whose answer it lost.
  EXPECT_FALSE(store_->submit_result(failure, now_).accepted);  // repeated: still nothing rated

  auto m = store_->match(l.match);
  EXPECT_EQ(m->state, kQueued);
  Version after = *store_->version(a);
  EXPECT_EQ(after.rating, before.rating);
  EXPECT_EQ(after.rd, before.rd);
  EXPECT_EQ(after.games, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE seat0 <> seat1"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL"), 0);

  // The next worker plays it, and that counts, once.
  Lease retry = lease_next("w2");
  // The clock has not moved since the failure, so a first failure brings no wait.
  EXPECT_EQ(retry.match, l.match);
  EXPECT_TRUE(store_->submit_result(played(retry, kSeat0Wins, kSeat0Wins), now_).accepted);
  EXPECT_EQ(store_->version(a)->games, 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL"), 1);
}

// A match no worker can play waits longer after each failure, then is set
// aside, never rated, and stops taking leases.
TEST_P(QueueRules, AMatchItsWorkersKeepFailingBacksOffThenIsSetAside) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
             {a, b, now_});
  // The limits are read from the store's own settings, so the loop follows them if the fixture
  // changes.
  const StoreConfig& c = store_->config();
  std::int64_t match = 0;
  double waited = 0;
  for (int failure = 1; failure <= c.max_worker_failures; ++failure) {
    SCOPED_TRACE(failure);
    Lease l = lease_next();
    match = l.match;
    auto receipt = store_->submit_result({l.match, l.token, Outcome::worker_failure, {}, "", "no sandbox"}, now_);
    EXPECT_TRUE(receipt.accepted);
    // The receipt says that the match is set aside on the last allowed failure and not before.
    EXPECT_EQ(receipt.set_aside, failure == c.max_worker_failures);
    // No retry follows the last failure, so there is no wait to check.
    if (failure == c.max_worker_failures) break;
    if (failure > 1) {
      // The wait starts with the second failure and doubles from there: one retry delay after
      // failure 2, two after failure 3, four after failure 4.
      double delay = c.retry_delay_seconds * (1 << (failure - 2));
      EXPECT_GT(delay, waited);  // it grows
      waited = delay;
      // One second before the wait ends a lease must find nothing. The clock then moves on that
      // second, and lease_next() at the top of the loop must get the match at the exact end.
      now_ += delay - 1;
      EXPECT_FALSE(store_->lease("early", now_).has_value());
      now_ += 1;
    }
  }
  EXPECT_EQ(store_->match(match)->state, kFailed);
  // Even some eleven days later there is nothing to lease: it is the failed state that holds the
  // match back, not a longer wait.
  EXPECT_FALSE(store_->lease("later", now_ + 1e6).has_value());
  EXPECT_EQ(store_->version(a)->games, 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE seat0 <> seat1"), 0);
}

// Whatever keeps a match from a result, workers that fail it or leases
// that run out (a lost machine, a game that never ends), it is set aside
// after its last lease: never rated, leased no more, shown to the admin.
// A version whose check match is set aside is rejected with a message that
// says so, and no longer waits.
TEST_P(QueueRules, AMatchNoLeaseGetsThroughIsSetAsideAndEndsItsVersionsWait) {
  const StoreConfig& c = store_->config();
  struct Case {
    const char* what;
    bool validation;
    bool expiring;  // else its workers report failures
    const char* says;
  } cases[] = {
      {"a check game its workers fail", true, false, "bwrap: setting up uid map: Permission denied"},
      {"a check game whose leases run out", true, true, "no result came back"},
      {"a rated match whose leases run out", false, true, ""},
  };
  std::string a = active("a", "ann"), b = active("b", "bob");
  std::int64_t shown = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::string sha = k.validation ? submit(std::string("v") + std::to_string(shown), "cid") : a;
    if (!k.validation)
      db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, "
                 "'queued', $3)",
                 {a, b, now_});
    std::optional<Lease> last;
    for (int lease = 1; lease <= c.max_worker_failures; ++lease) {
      SCOPED_TRACE(lease);
      last = lease_next();
      if (k.expiring) {
        now_ += c.lease_seconds + 1;
        if (lease % 2) {
          EXPECT_EQ(store_->expire_leases(now_), 1);  // else the next lease call finds it
        }
      } else {
        auto receipt = store_->submit_result({last->match, last->token, Outcome::worker_failure, {}, "", k.says}, now_);
        EXPECT_EQ(receipt.set_aside, lease == c.max_worker_failures);
        now_ += c.retry_delay_cap;
      }
    }
    EXPECT_FALSE(store_->lease("later", now_).has_value());
    EXPECT_EQ(store_->match(last->match)->state, kFailed);
    auto [aside, total] = store_->set_aside_matches(10);
    EXPECT_EQ(total, ++shown);
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(aside[0].id, last->match);
    EXPECT_EQ(aside[0].attempts, c.max_worker_failures);
    EXPECT_EQ(aside[0].finished, now_ - (k.expiring ? 0 : c.retry_delay_cap));
    Version v = *store_->version(sha);
    if (k.validation) {
      EXPECT_EQ(v.state, kRejected);
      EXPECT_NE(v.stderr_text.find("not checked"), std::string::npos) << v.stderr_text;
      EXPECT_NE(v.stderr_text.find(k.says), std::string::npos) << v.stderr_text;
    } else {
      EXPECT_EQ(v.state, kActive);
      EXPECT_EQ(v.games, 0);
      try {
        store_->submit_result(played(*last, kSeat0Wins, kSeat0Wins), now_);
        FAIL() << "a result under the last, expired lease was taken";
      } catch (const StoreFailure& failure) {
        EXPECT_EQ(failure.kind(), StoreFailure::Kind::conflict);
      }
    }
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL"), 0);
  // Matches dropped from the queue by a retirement are not set aside.
  db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
             {a, b, now_});
  store_->retire_version(b, TokenHolder{Role::admin, "admin"}, now_);
  EXPECT_EQ(store_->set_aside_matches(10).second, shown);
}

TEST_P(QueueRules, AResultThatDoesNotFitTheMatchIsRefused) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
             {a, b, now_});
  Lease l = lease_next();
  // A rated match takes exactly two games. The first two cases break the count, and the third has
  // the right count but a status that the store must refuse.
  struct Case {
    const char* what;
    std::vector<slotarena::GameRecord> games;
  } cases[] = {
      {"one game of two", {game_record(kDraw)}},
      {"three games", {game_record(kDraw), game_record(kDraw), game_record(kDraw)}},
      {"a status no game ends with", {game_record(kDraw), game_record(9)}},
  };
  // All cases use the same lease, so a refusal must neither end it nor store part of the result,
  // or the next case would fail for another reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MatchResult r{l.match, l.token, Outcome::played, c.games, "", ""};
    try {
      store_->submit_result(r, now_);
      FAIL() << "accepted";
    } catch (const StoreFailure& failure) {
      EXPECT_EQ(failure.kind(), StoreFailure::Kind::invalid);
    }
  }
  EXPECT_EQ(store_->match(l.match)->state, kLeased);
  // After three refusals the same token still delivers a correct result.
  EXPECT_TRUE(store_->submit_result(played(l, kDraw, kDraw), now_).accepted);
}

TEST_P(QueueRules, ValidationActivatesOrRejectsWithTheStandardError) {
  struct Case {
    const char* bot;
    const char* failure;
    const char* state;
  } cases[] = {
      {"fine", nullptr, kActive},
      {"nostart", slotarena::kLostStart, kRejected},
      {"nomove", slotarena::kLostTimeout, kRejected},
      {"badmove", slotarena::kLostInvalidOutput, kRejected},
  };
  // Each pass settles its validation match before the next upload, so lease_next() can only return
  // the match of the version just submitted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bot);
    std::string sha = submit(c.bot, "ann");
    Lease l = lease_next();
    // In a validation match the version sits in both seats.
    EXPECT_EQ(l.versions[0].version, sha);
    EXPECT_EQ(l.versions[1].version, sha);
    // Without a failure the game is a draw. With one, seat 0 loses for that reason. The error text
    // is sent either way.
    MatchResult r{l.match, l.token, Outcome::played, {game_record(c.failure ? kSeat1Wins : kDraw, c.failure)},
                  "python3: can't open file 'main.py'", ""};
    store_->submit_result(r, now_);
    Version v = *store_->version(sha);
    EXPECT_EQ(v.state, c.state);
    if (v.state == kRejected) {
      EXPECT_EQ(v.stderr_text, "python3: can't open file 'main.py'");
    } else {
      // These are the starting values of a new version. The validation draw has not moved them.
      EXPECT_EQ(v.rating, 1500);
      EXPECT_EQ(v.rd, 350);
      EXPECT_EQ(v.volatility, 0.06);
      EXPECT_TRUE(v.provisional);
    }
  }
}

// Standard error is kept to its last 64 KiB. Cut by bytes, a tail could
// start inside a character: PostgreSQL refuses such text, and SQLite would
// keep bytes the JSON API cannot write out.
TEST_P(QueueRules, AStandardErrorTooLongIsCutAtACharacter) {
  std::string euros;
  for (int i = 0; i < 30000; ++i) euros += "\xE2\x82\xAC";  // 90,000 bytes; a cut at 64 KiB lands mid-character
  std::string kept;
  for (int i = 0; i < 65535 / 3; ++i) kept += "\xE2\x82\xAC";
  std::string sha = submit("loud", "ann");
  Lease l = lease_next();
  MatchResult r{l.match, l.token, Outcome::played, {game_record(kSeat1Wins, slotarena::kLostCrash)}, euros, ""};
  auto receipt = store_->submit_result(r, now_, {}, {{std::optional<std::string>(euros), std::nullopt}});
  ASSERT_TRUE(receipt.accepted);
  Version v = *store_->version(sha);
  EXPECT_EQ(v.state, kRejected);
  EXPECT_EQ(v.stderr_text, kept);
  EXPECT_EQ(store_->seat_stderr(receipt.game_ids.at(0), 0), kept);
}

INSTANTIATE_TEST_SUITE_P(Databases, QueueRules, ::testing::ValuesIn(database_kinds()), DatabaseKindName());

// Where writers run side by side, a lease neither waits for the writers'
// lock nor takes a match that another transaction holds.
using LeasesBesideWriters = StoreTest;

TEST_P(LeasesBesideWriters, PassOverAHeldMatchWithoutWaitingForTheWritersLock) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  std::vector<std::int64_t> ids;
  for (int k = 0; k < 2; ++k)
    ids.push_back(db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) "
                             "VALUES ('rated', $1, $2, 1, 'queued', $3) RETURNING id",
                             {a, b, now_})[0]
                      .integer(0));
  std::promise<void> held, leased;
  auto is_held = held.get_future();
  auto is_leased = leased.get_future();
  std::thread holder([&] {
    db_->transaction([&](Database& tx) {
      tx.query("UPDATE matches SET attempts = attempts WHERE id = $1", {ids[0]});  // the older match's row
      held.set_value();
      // A lease that waited for this transaction would wait this long.
      is_leased.wait_for(std::chrono::seconds(10));
    });
  });
  is_held.wait();
  std::optional<Lease> first;
  try {
    first = store_->lease("w1", now_);
  } catch (...) {
    leased.set_value();
    holder.join();
    throw;
  }
  leased.set_value();
  holder.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->match, ids[1]) << "the lease waited for the held match";
  EXPECT_EQ(lease_next("w2").match, ids[0]);
}

INSTANTIATE_TEST_SUITE_P(Databases, LeasesBesideWriters, ::testing::Values(std::string("postgresql")), DatabaseKindName());

}  // namespace
}  // namespace slotladder::testing
