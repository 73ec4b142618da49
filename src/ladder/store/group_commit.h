// Calls that arrive together share one transaction: each waits in line, and
// whoever finds no commit running commits what waits (its own call too, up
// to a batch's cap), so that the writers' lock, BEGIN and COMMIT are paid
// once per batch and not once per call. Every caller returns only after the
// commit that carried its call has ended.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace slotladder {

template <class Call>
class GroupCommit {
 public:
  explicit GroupCommit(std::size_t max_batch) : max_batch_(max_batch) {}

  // Returns once `commit` has run on a batch holding `call` (this caller's
  // or another's run of it). `commit` must settle each call of its batch
  // (its answer or its failure) and throw nothing.
  template <class Commit>
  void run(Call& call, Commit&& commit) {
    run(call, std::forward<Commit>(commit), [](const std::vector<Call*>&) {});
  }

  // As run(call, commit), and then `flush` on the batch, which may change a
  // call's answer to a failure and must throw nothing. The next batch is
  // committed while this one is flushed: flushes overlap, commits do not.
  template <class Commit, class Flush>
  void run(Call& call, Commit&& commit, Flush&& flush) {
    Waiting waiting(&call);
    std::unique_lock lock(mutex_);
    waiting_.push_back(&waiting);
    for (;;) {
      waiting.woken.wait(lock, [&] { return waiting.done || (!waiting.taken && !committing_); });
      if (waiting.done) return;
      std::size_t take = std::min(waiting_.size(), max_batch_);
      std::vector<Waiting*> taken(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(take));
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(take));
      std::vector<Call*> batch;
      batch.reserve(take);
      for (auto* w : taken) {
        w->taken = true;
        batch.push_back(w->call);
      }
      committing_ = true;
      lock.unlock();
      commit(batch);
      lock.lock();
      committing_ = false;
      // The first still waiting commits the next batch, as this one is
      // flushed.
      if (!waiting_.empty()) waiting_.front()->woken.notify_one();
      lock.unlock();
      flush(batch);
      lock.lock();
      // Each caller of the batch is woken alone: a broadcast would wake
      // every waiter to find most of them still waiting.
      for (auto* w : taken) {
        w->done = true;
        if (w != &waiting) w->woken.notify_one();
      }
    }
  }

 private:
  struct Waiting {
    explicit Waiting(Call* c) : call(c) {}
    Call* call;
    bool taken = false;  // in a batch being committed or flushed
    bool done = false;
    std::condition_variable woken;
  };
  const std::size_t max_batch_;
  std::mutex mutex_;
  std::deque<Waiting*> waiting_;
  bool committing_ = false;
};

}  // namespace slotladder
