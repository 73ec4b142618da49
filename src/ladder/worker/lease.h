// What the server hands a worker and what the worker sends back, in their
// JSON forms. The server is trusted no more than a file: a lease names
// versions by hash, and the hash becomes a folder name in the cache, so it
// is checked to be one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arena/base/bounded_json.h"

namespace slotladder {

using slotarena::Json;

// The worker's own view of the wire, in a namespace of its own: the store
// has a Lease and a LeasedVersion of its own (with more fields), and both
// end up in the slotladder executable, where two types of one name would
// share their inline functions.
inline namespace worker_wire {

struct LeasedVersion {
  std::string version;  // SHA-256 of its upload, 64 lowercase hex digits
  std::string bot;
  std::string cmd;
};

struct Lease {
  std::int64_t match = 0;
  std::string token;
  double deadline = 0;
  double lease_seconds = 120;
  std::string kind;  // "validation", "rated" or "finals"
  std::uint32_t seed = 0;
  // Seat a, then seat b; a validation match names its one version (once or twice).
  std::vector<LeasedVersion> versions;
};

// A lease answer; empty when nothing was queued (`retry_after` then says how
// long to wait, when the answer says). Throws Json::exception when the
// answer is malformed.
std::optional<Lease> lease_from_json(const Json& j, double* retry_after = nullptr);

struct MatchReport {
  std::int64_t match = 0;
  std::string lease;
  bool played = false;         // otherwise a worker failure, which is never rated
  std::vector<Json> games;     // the arena's results.jsonl records
  std::string stderr_tail;     // validation: the end of the version's standard error
  // Per game, per seat: the end of the standard error of a seat that lost
  // by a failure (crash, time-out, start, invalid output), else none.
  std::vector<std::array<std::optional<std::string>, 2>> seat_stderr;
  std::string error;           // worker failure: why
  std::vector<std::optional<std::string>> replays;  // per game: zstd-compressed replay lines
};

// The `result` field of a result upload.
Json report_json(const MatchReport& report);

}  // namespace worker_wire
}  // namespace slotladder
