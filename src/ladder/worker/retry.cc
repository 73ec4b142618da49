/*
 * Works out how long to wait before another server call, from the server's parsed Retry-After
 * header or else from the attempt number.
 */
#include "ladder/worker/retry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace slotladder {

double retry_delay(const RetryPolicy& policy, int attempt, std::optional<double> retry_after) {
  if (retry_after) return std::clamp(*retry_after, 0.0, kLongestRetryAfter);
  // With first 0.5 and max 30, attempt 6 waits 16 seconds and attempt 7 gives 32, cut to 30.
  double delay = policy.first * std::pow(2.0, std::clamp(attempt, 1, 60) - 1);
  return std::min(delay, policy.max);
}

std::optional<double> retry_after_seconds(const std::string& header) {
  auto begin = header.find_first_not_of(" \t");
  auto end = header.find_last_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  long long seconds = 0;
  const char* first = header.data() + begin;
  const char* last = header.data() + end + 1;
  auto [ptr, ec] = std::from_chars(first, last, seconds);
  // Trailing text, as in "1.5" or "10 s", leaves ptr short of last.
  if (ec != std::errc() || ptr != last || seconds < 0) return std::nullopt;
  return static_cast<double>(seconds);
}

}  // namespace slotladder
