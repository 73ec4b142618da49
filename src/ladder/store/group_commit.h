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
    Waiting waiting(&call);
    std::unique_lock lock(mutex_);
    waiting_.push_back(&waiting);
    for (;;) {
      waiting.woken.wait(lock, [&] { return waiting.done || !committing_; });
      if (waiting.done) return;
      std::size_t take = std::min(waiting_.size(), max_batch_);
      std::vector<Waiting*> taken(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(take));
      waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(take));
      std::vector<Call*> batch;
      batch.reserve(take);
      for (auto* w : taken) batch.push_back(w->call);
      committing_ = true;
      lock.unlock();
      commit(batch);
      lock.lock();
      // Each caller of the batch is woken alone, and the first still
      // waiting, to commit the next: a broadcast would wake every waiter to
      // find most of them still waiting.
      for (auto* w : taken) {
        w->done = true;
        if (w != &waiting) w->woken.notify_one();
      }
      committing_ = false;
      if (!waiting_.empty()) waiting_.front()->woken.notify_one();
    }
  }

 private:
  struct Waiting {
    explicit Waiting(Call* c) : call(c) {}
    Call* call;
    bool done = false;
    std::condition_variable woken;
  };
  const std::size_t max_batch_;
  std::mutex mutex_;
  std::deque<Waiting*> waiting_;
  bool committing_ = false;
};

}  // namespace slotladder
