// What an accepted result does to ratings: games lost by the rules count,
// refits come due, the board orders versions by rating with idle growth.
#include <atomic>
#include <thread>

#include "ladder/store/store_keys.h"
#include "support/store_fixture.h"

namespace slotladder::testing {
namespace {

using RatedResults = StoreTest;

// Games lost by the rules count, however they were lost.
TEST_P(RatedResults, CrashesAndTimeoutsAreRated) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
             {a, b, now_});
  Lease l = lease_next();
  MatchResult r{l.match, l.token, Outcome::played,
                {game_record(kSeat0Invalid, slotarena::kLostCrash), game_record(kSeat1Invalid, nullptr, slotarena::kLostTimeout)},
                "", ""};
  EXPECT_TRUE(store_->submit_result(r, now_).accepted);
  EXPECT_LT(store_->version(a)->rating, 1500);
  EXPECT_GT(store_->version(b)->rating, 1500);
  auto failures = store_->games(a, 10, std::string("failure"));
  EXPECT_EQ(failures.size(), 2u);
  EXPECT_TRUE(store_->games(b, 10, std::string("failure")).empty());
}

TEST_P(RatedResults, ARefitIsDueEveryFewRatedResultsAndFillsTheBradleyTerryColumns) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  std::vector<bool> due;
  for (int k = 0; k < 6; ++k) {
    db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
               {a, b, now_});
    Lease l = lease_next();
    due.push_back(store_->submit_result(played(l, kSeat0Wins, kSeat1Wins), now_).refit_due);
  }
  EXPECT_EQ(due, (std::vector<bool>{false, false, true, false, false, true}));
  store_->refit();
  auto va = *store_->version(a), vb = *store_->version(b);
  ASSERT_TRUE(va.bt && vb.bt);
  EXPECT_GT(*va.bt, *vb.bt);
}

TEST_P(RatedResults, TheBoardShowsActiveVersionsBestFirst) {
  std::string a = active("a", "ann"), b = active("b", "bob"), c = active("c", "cyd");
  play_rated(a, b, kSeat0Wins, kSeat1Wins);
  auto board = store_->leaderboard(now_);
  ASSERT_EQ(board.size(), 3u);
  EXPECT_EQ(board[0].sha, a);
  EXPECT_EQ(board[1].sha, c);  // unplayed, 1500
  EXPECT_EQ(board[2].sha, b);
  // Idle time makes the shown deviation grow, never the stored one.
  double rd = board[0].rd;
  EXPECT_GT(store_->leaderboard(now_ + 30 * 86400)[0].rd, rd);
  EXPECT_EQ(store_->version(a)->rd, rd);
}

// Results that arrive at once may be committed in one transaction: each is
// still taken or refused alone, and a refused one changes nothing.
TEST_P(RatedResults, ResultsArrivingTogetherAreEachTakenOrRefusedAlone) {
  std::string a = active("a", "ann"), b = active("b", "bob");
  constexpr int kMatches = 12;
  std::vector<Lease> leases;
  for (int k = 0; k < kMatches; ++k) {
    db_->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
               {a, b, now_});
    leases.push_back(lease_next());
  }
  // Match 3 comes with another lease's token, match 7 with one game only.
  std::vector<MatchResult> results;
  for (const auto& l : leases) results.push_back(played(l, kSeat0Wins, kDraw));
  results[3].lease = leases[4].token;
  results[7].games.pop_back();
  std::vector<std::optional<StoreFailure::Kind>> refused(kMatches);
  std::vector<char> accepted(kMatches, 0);
  std::vector<std::vector<std::int64_t>> game_ids(kMatches);
  std::atomic<int> refits_due{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int k = 0; k < kMatches; ++k)
    threads.emplace_back([&, k] {
      while (!go) std::this_thread::yield();
      try {
        auto receipt = store_->submit_result(results[static_cast<std::size_t>(k)], now_);
        accepted[static_cast<std::size_t>(k)] = receipt.accepted;
        game_ids[static_cast<std::size_t>(k)] = receipt.game_ids;
        refits_due += receipt.refit_due ? 1 : 0;
      } catch (const StoreFailure& e) {
        refused[static_cast<std::size_t>(k)] = e.kind();
      }
    });
  go = true;
  for (auto& t : threads) t.join();
  for (int k = 0; k < kMatches; ++k) {
    SCOPED_TRACE("match " + std::to_string(k));
    auto expected = k == 3 ? std::optional(StoreFailure::Kind::conflict)
                    : k == 7 ? std::optional(StoreFailure::Kind::invalid)
                             : std::nullopt;
    EXPECT_EQ(refused[static_cast<std::size_t>(k)], expected);
    EXPECT_EQ(accepted[static_cast<std::size_t>(k)] != 0, !expected);
    // Each receipt names its own match's games, in game order.
    const auto& ids = game_ids[static_cast<std::size_t>(k)];
    ASSERT_EQ(ids.size(), expected ? 0u : 2u);
    for (std::size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE id = " + std::to_string(ids[i]) + " AND match_id = " +
                      std::to_string(leases[static_cast<std::size_t>(k)].match) + " AND game_index = " + std::to_string(i)),
                1);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE state = 'done' AND kind = 'rated'"), kMatches - 2);
  EXPECT_EQ(count("SELECT COUNT(DISTINCT log_seq) FROM matches WHERE log_seq IS NOT NULL"), kMatches - 2);
  EXPECT_EQ(count("SELECT MAX(log_seq) FROM matches"), kMatches - 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE seat0 <> seat1"), 2 * (kMatches - 2));
  EXPECT_EQ(store_->version(a)->games, 2 * (kMatches - 2));
  // A refit comes due at every third accepted rated result, however they
  // were batched; refused ones do not count.
  EXPECT_EQ(refits_due, (kMatches - 2) / 3);
  EXPECT_EQ(store_->setting(store_keys::kRatedSinceRefit), std::to_string((kMatches - 2) % 3));
  // The refused two are still leased, and taken when sent right.
  EXPECT_TRUE(store_->submit_result(played(leases[3], kSeat0Wins, kDraw), now_).accepted);
  EXPECT_TRUE(store_->submit_result(played(leases[7], kSeat0Wins, kDraw), now_).accepted);
  EXPECT_EQ(count("SELECT MAX(log_seq) FROM matches"), kMatches);
}

INSTANTIATE_TEST_SUITE_P(Databases, RatedResults, ::testing::ValuesIn(database_kinds()), DatabaseKindName());

}  // namespace
}  // namespace slotladder::testing
