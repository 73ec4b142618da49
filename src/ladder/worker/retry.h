// How long a worker waits before calling the server again after a call that
// did not reach it or that it answered 503 (its database is unavailable):
// the server's own Retry-After when it gave one, else a delay doubled with
// each attempt. Without it, every worker of a fleet would hammer a server
// that is coming back up.
#pragma once

#include <optional>
#include <string>

namespace slotladder {

struct RetryPolicy {
  double first = 0.5;  // seconds before the second attempt
  double max = 30;     // the longest wait the worker chooses itself
};

// The server knows when it will be back better than the worker's doubling
// does: its Retry-After is taken as it is, up to ten minutes (a longer one
// is more likely a mistake than a plan).
inline constexpr double kLongestRetryAfter = 600;

// The wait before attempt `attempt` + 1 (`attempt` counts from 1).
double retry_delay(const RetryPolicy& policy, int attempt, std::optional<double> retry_after);

// A Retry-After header's seconds; empty when it is absent or not a number
// of seconds (the HTTP-date form is not worth a clock comparison here).
std::optional<double> retry_after_seconds(const std::string& header);

}  // namespace slotladder
