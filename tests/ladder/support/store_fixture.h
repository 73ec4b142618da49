// The store over a fresh database of each kind, with the steps of a
// ladder's life as helpers: submit a version, pass its validation, play a
// rated match. Times are made up and move forward by hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ladder/store/ladder_store.h"
#include "support/test_databases.h"

namespace slotladder::testing {

// Statuses of `slotduel match`: a draw, seat 0 wins on slots, seat 1 wins
// on slots, seat 1 wins because seat 0 gave no valid move, and the other
// way round.
inline constexpr int kDraw = 1;
inline constexpr int kSeat0Wins = 2;
inline constexpr int kSeat1Invalid = 4;
inline constexpr int kSeat1Wins = 5;
inline constexpr int kSeat0Invalid = 7;

// A game record as a worker reports it.
slotarena::GameRecord game_record(int status, const char* failure0 = nullptr, const char* failure1 = nullptr);

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override;

  StoreConfig config() const;
  // A version of `bot` by `author`, waiting for validation; its sha is made
  // from the two names.
  std::string submit(const std::string& bot, const std::string& author);
  // Submitted and passed validation: active at `now_`.
  std::string active(const std::string& bot, const std::string& author);
  // Leases the next match as `worker` (it must be there).
  Lease lease_next(const std::string& worker = "w1");
  // A played result of two games for `lease`.
  MatchResult played(const Lease& lease, int status0, int status1) const;
  // Queues, leases and plays one rated match between a and b, seat_a = a.
  void play_rated(const std::string& a, const std::string& b, int status0, int status1);
  std::int64_t count(const std::string& sql);

  std::unique_ptr<Database> db_;
  std::unique_ptr<LadderStore> store_;
  double now_ = 1.7e9;
};

}  // namespace slotladder::testing
