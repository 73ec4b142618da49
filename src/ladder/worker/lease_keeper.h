// Keeps one leased match's lease alive on a thread of its own, from the
// lease until the match is settled (its result taken or refused, or the
// lease given back). Heartbeats that came from the match's own thread waited
// whenever that thread did (a version's download, a sandbox's first proof,
// a game slow to start on a loaded machine, a result waiting out a full
// disk), and a lease could run out while its match was still being played.
#pragma once

#include <atomic>
#include <thread>

#include "ladder/worker/api_client.h"
#include "ladder/worker/lease.h"

namespace slotladder {

class LeaseKeeper {
 public:
  // Starts beating `lease` at a quarter of its length, so that three beats
  // may be lost, on a client of its own made from `client` (one connection
  // per thread).
  LeaseKeeper(const Lease& lease, ApiClientOptions client);
  // Stops the beats; an unanswered one is waited for at most its timeout.
  ~LeaseKeeper();
  LeaseKeeper(const LeaseKeeper&) = delete;
  LeaseKeeper& operator=(const LeaseKeeper&) = delete;

  // The server answered that the lease is no longer this worker's (it ran
  // out, or the match went to another): the match must not be reported.
  bool lost() const { return lost_.load(); }

 private:
  void beat_until_settled(ApiClientOptions client);

  const std::int64_t match_;
  const std::string token_;
  const double every_seconds_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> settled_{false};
  std::thread thread_;
};

}  // namespace slotladder
