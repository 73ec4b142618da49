// Calls that share a commit: the next batch is committed while the last one
// is flushed, and no caller returns before its own batch's flush.
#include "ladder/store/group_commit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

namespace slotladder {
namespace {

struct Call {
  std::string name;
  bool committed = false;
  bool flushed = false;
  std::string failure;
};

TEST(GroupCommit, TheNextBatchCommitsWhileTheLastIsFlushed) {
  GroupCommit<Call> group(8);
  Call first{"first", false, false, ""}, second{"second", false, false, ""};
  std::promise<void> first_committed, second_committed;
  auto first_in = first_committed.get_future();
  auto second_in = second_committed.get_future();
  auto commit = [&](const std::vector<Call*>& batch) {
    for (auto* c : batch) {
      c->committed = true;
      (c == &first ? first_committed : second_committed).set_value();
    }
  };
  auto flush = [&](const std::vector<Call*>& batch) {
    for (auto* c : batch) {
      // The first batch's flush lasts until the second batch has committed:
      // a flush that held the group up would wait here in vain.
      if (c == &first && second_in.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        c->failure = "the second batch did not commit during the first one's flush";
      c->flushed = true;
    }
  };
  std::thread one([&] { group.run(first, commit, flush); });
  first_in.wait();
  std::thread two([&] { group.run(second, commit, flush); });
  two.join();
  one.join();
  EXPECT_EQ(first.failure, "");
  for (const Call* c : {&first, &second}) {
    EXPECT_TRUE(c->committed) << c->name;
    EXPECT_TRUE(c->flushed) << c->name << " returned before its flush";
  }
}

// Many callers at once: each call is committed once and flushed once, in a
// batch no larger than the cap, and returns only once flushed.
TEST(GroupCommit, EveryCallIsCommittedAndFlushedOnceBeforeItReturns) {
  constexpr int kCallers = 40;
  constexpr std::size_t kCap = 4;
  GroupCommit<Call> group(kCap);
  std::vector<Call> calls(kCallers);
  std::vector<int> commits(kCallers), flushes(kCallers);
  std::vector<char> seen_flushed(kCallers);
  std::size_t largest = 0;
  std::mutex counting;
  auto index = [&](const Call* c) { return static_cast<std::size_t>(c - calls.data()); };
  std::vector<std::thread> threads;
  for (int k = 0; k < kCallers; ++k)
    threads.emplace_back([&, k] {
      auto& call = calls[static_cast<std::size_t>(k)];
      group.run(
          call,
          [&](const std::vector<Call*>& batch) {
            std::lock_guard lock(counting);
            largest = std::max(largest, batch.size());
            for (auto* c : batch) ++commits[index(c)];
          },
          [&](const std::vector<Call*>& batch) {
            std::this_thread::yield();
            std::lock_guard lock(counting);
            for (auto* c : batch) {
              ++flushes[index(c)];
              c->flushed = true;
            }
          });
      seen_flushed[static_cast<std::size_t>(k)] = call.flushed;
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(largest, kCap);
  for (std::size_t k = 0; k < kCallers; ++k) {
    EXPECT_EQ(commits[k], 1) << k;
    EXPECT_EQ(flushes[k], 1) << k;
    EXPECT_TRUE(seen_flushed[k]) << k << " returned before its flush";
  }
}

}  // namespace
}  // namespace slotladder
