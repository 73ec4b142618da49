// What the API reads from a request, checked before anything else sees it:
// names, commands, ids, hashes and the JSON bodies of the workers' and the
// admin's calls. Pure functions over text that anyone on the network may
// have sent; each refusal carries a message a person can act on, and the
// HTTP layer answers it with 400.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arena/base/bounded_json.h"

namespace slotladder {

// A value read from a request, or why it was refused.
template <class T>
struct Checked {
  std::optional<T> value;
  std::string problem;  // empty when `value` is set
  static Checked ok(T v) { return {std::move(v), {}}; }
  static Checked refused(std::string why) { return {std::nullopt, std::move(why)}; }
};

// Requests bodies are JSON nested no deeper than this (the deepest, a result,
// carries the arena's records, 4 levels deep, inside an array of an object).
inline constexpr int kRequestJsonDepth = 16;
// The end of a version's standard error that a validation result may carry.
inline constexpr std::size_t kMaxStderrBytes = 64 * 1024;

// The checks of single words. Each returns the problem, or nothing when the
// word is fine.
// A bot name: 1 to 64 of [A-Za-z0-9._-], not "." or "..".
std::optional<std::string> bot_name_problem(std::string_view name);
// A run command: 1 to 512 printable characters (UTF-8 beyond ASCII allowed),
// no control characters.
std::optional<std::string> cmd_problem(std::string_view cmd);
// A token name (an author's or a worker's name): the bot name's rule.
std::optional<std::string> person_name_problem(std::string_view name);

// A version's hash: exactly 64 lowercase hex digits.
bool looks_like_version(std::string_view text);
// A positive id in decimal digits (no sign, no leading zero), at most 2^53.
std::optional<std::int64_t> parse_id(std::string_view text);
// `limit` of a list: absent gives `fallback`; otherwise 1..`high`.
Checked<int> parse_limit(const std::optional<std::string>& text, int fallback, int high);

// "Bearer TOKEN" from an Authorization header; nothing when the header is
// missing or names another scheme.
std::optional<std::string> bearer_token(std::string_view header);
// The reader's token in a Cookie header ("a=1; slotladder_reader=TOKEN"),
// which the pages set on a private ladder so that a link (the replay viewer)
// can be opened; nothing when absent or not one printable word.
std::optional<std::string> reader_cookie(std::string_view header);

// POST /api/lease: {"worker": NAME}
struct LeaseRequest {
  std::string worker;
};
Checked<LeaseRequest> parse_lease_request(std::string_view body);

// POST /api/heartbeat: {"match": ID, "lease": TOKEN}
struct HeartbeatRequest {
  std::int64_t match = 0;
  std::string lease;
};
Checked<HeartbeatRequest> parse_heartbeat_request(std::string_view body);

// The `result` part of POST /api/result.
struct ResultRequest {
  std::int64_t match = 0;
  std::string lease;
  bool worker_failure = false;                // outcome "worker_failure"; else "played"
  std::vector<slotarena::Json> games;         // the arena's records, 0 to 2 objects
  std::string stderr_tail;                    // validation: the end of the version's stderr
  // Per game (as many as games), per seat: the end of the standard error
  // of a seat that lost by a failure; empty from a worker that sends none.
  std::vector<std::array<std::optional<std::string>, 2>> seat_stderr;
  std::string error;                          // worker_failure: why
};
Checked<ResultRequest> parse_result_request(std::string_view body);

// POST /api/admin/tokens: {"role": "admin"|"author"|"worker", "name": NAME}
struct TokenRequest {
  std::string role;
  std::string name;
};
Checked<TokenRequest> parse_token_request(std::string_view body);

// POST /api/admin/freeze: {"versions": [SHA, ...], "pairs": N}
struct FreezeRequest {
  std::vector<std::string> versions;
  int pairs = 1;
};
Checked<FreezeRequest> parse_freeze_request(std::string_view body);

}  // namespace slotladder
