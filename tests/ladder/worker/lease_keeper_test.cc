// A lease's heartbeats on their own thread, against a fake ladder over
// loopback: they go on while the match's own thread does nothing, end with
// the keeper (none after it), and end for good once the server says the
// lease is lost. Built in the ThreadSanitizer build too.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "ladder/worker/lease_keeper.h"
#include "worker/fake_ladder.h"

namespace slotladder {
namespace {

using testing::FakeLadder;

Lease short_lease() {
  Lease lease;
  lease.match = 5;
  lease.token = "L5";
  lease.lease_seconds = 0.2;  // a beat every 50 ms
  return lease;
}

ApiClientOptions client_of(const FakeLadder& ladder) {
  ApiClientOptions o;
  o.server = ladder.url();
  o.token = "sl_test";
  o.worker_name = "w";
  return o;
}

// Waits (up to a minute, for a loaded machine) until `done`.
template <class Done>
bool eventually(Done done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(LeaseKeeper, BeatsOnItsOwnUntilItIsGone) {
  FakeLadder ladder;
  std::optional<LeaseKeeper> keeper(std::in_place, short_lease(), client_of(ladder));
  EXPECT_TRUE(eventually([&] { return ladder.heartbeats() >= 3; }));
  EXPECT_FALSE(keeper->lost());
  keeper.reset();
  int beats = ladder.heartbeats();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ladder.heartbeats(), beats) << "a heartbeat after the match was settled";
}

TEST(LeaseKeeper, ALeaseTheServerSaysIsLostIsBeatenNoMore) {
  FakeLadder ladder;
  ladder.script("heartbeat", {{409, R"({"error": "the lease is no longer yours"})"}});
  LeaseKeeper keeper(short_lease(), client_of(ladder));
  EXPECT_TRUE(eventually([&] { return keeper.lost(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ladder.heartbeats(), 0) << "heartbeats after the server said the lease was lost";
}

// A server that cannot answer now (503, even with a long Retry-After) is
// asked again at the next beat, not after its wait: the lease is not lost.
TEST(LeaseKeeper, AnUnansweredBeatIsSentAgainAtTheNext) {
  FakeLadder ladder;
  ladder.script("heartbeat", {{503, R"({"error": "the database is unavailable"})", "30"},
                              {503, R"({"error": "the database is unavailable"})", "30"}});
  LeaseKeeper keeper(short_lease(), client_of(ladder));
  EXPECT_TRUE(eventually([&] { return ladder.heartbeats() >= 2; }));
  EXPECT_FALSE(keeper.lost());
}

}  // namespace
}  // namespace slotladder
