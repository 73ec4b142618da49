#include "ladder/worker/lease_keeper.h"

#include <algorithm>

namespace slotladder {

LeaseKeeper::LeaseKeeper(const Lease& lease, ApiClientOptions client)
    : match_(lease.match), token_(lease.token), every_seconds_(lease.lease_seconds / 4) {
  // A beat not answered within two beats' time is given up and sent again
  // at the next: a server that hangs must not hold the beats back longer,
  // nor the end of the match, which waits for the beat under way.
  client.timeout_seconds = std::min(client.timeout_seconds, 2 * every_seconds_);
  // The client's own pause times the beats, and ends as soon as the match
  // is settled.
  client.stop = [this] { return settled_.load(); };
  client.abandon = {};
  thread_ = std::thread([this, client = std::move(client)]() mutable { beat_until_settled(std::move(client)); });
}

LeaseKeeper::~LeaseKeeper() {
  settled_ = true;
  thread_.join();
}

void LeaseKeeper::beat_until_settled(ApiClientOptions options) {
  ApiClient client(std::move(options));
  while (client.pause(every_seconds_)) {
    try {
      if (client.heartbeat(match_, token_) == HeartbeatAnswer::lease_lost) {
        lost_ = true;
        return;
      }
    } catch (const ApiRefused&) {
      // The token: the result's own call will say so.
    }
  }
}

}  // namespace slotladder
