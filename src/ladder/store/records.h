// The plain records the ladder's store reads and writes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arena/store/game_record.h"

namespace slotladder {

enum class Role { admin, author, worker };
const char* role_name(Role role);
std::optional<Role> parse_role(std::string_view name);

// Who a valid token belongs to.
struct TokenHolder {
  Role role = Role::worker;
  std::string name;  // the author's name for an author token
};

// A token as the admin sees it: never the token itself, only its id (the
// SHA-256 the ladder keeps, from which the token cannot be found).
struct TokenInfo {
  std::string id;
  Role role = Role::worker;
  std::string name;
  double created = 0;
  bool revoked = false;
  std::optional<double> last_used;  // unknown when not accepted since the server started
};

// Version states, as stored and as the API shows them.
inline constexpr const char* kValidating = "validating";
inline constexpr const char* kRejected = "rejected";
inline constexpr const char* kActive = "active";
inline constexpr const char* kRetired = "retired";

// Match kinds and states.
inline constexpr const char* kValidation = "validation";
inline constexpr const char* kRated = "rated";
inline constexpr const char* kFinals = "finals";
inline constexpr const char* kQueued = "queued";
inline constexpr const char* kLeased = "leased";
inline constexpr const char* kDone = "done";
inline constexpr const char* kFailed = "failed";

// A new upload, already checked and stored under DIR/versions/<sha>/.
struct VersionUpload {
  std::string sha;        // SHA-256 of the upload, lowercase hex
  std::string bot;
  std::string author;
  std::string cmd;
  std::string file_name;  // the uploaded name
  std::string kind;       // file, tar or zip
};

struct Version {
  std::string sha;
  std::string bot;
  std::string author;
  std::string cmd;
  std::string file_name;
  std::string kind;
  std::string state;
  std::string stderr_text;  // the end of its standard error when rejected
  double created = 0;
  double rating = 1500;
  double rd = 350;  // as stored; leaderboard() shows it grown up to now
  double volatility = 0.06;
  std::optional<double> rated_at;  // time of its last rating period (its activation before any)
  std::optional<double> activated;  // when it passed validation: where recompute starts its idle clock
  std::int64_t games = 0;  // rated games
  std::optional<double> last_game;
  std::optional<double> bt;
  std::optional<double> bt_low;
  std::optional<double> bt_high;
  std::optional<double> waiting_since;
  bool provisional = true;  // RD at or above the provisional bound
};

// A leased match, as the worker receives it.
struct LeasedVersion {
  std::string version;  // sha
  std::string bot;
  std::string cmd;
  std::string file_name;
  std::string kind;
};

struct Lease {
  std::int64_t match = 0;
  std::string token;  // the lease token: the worker's proof on heartbeat and result
  double deadline = 0;
  double lease_seconds = 0;
  std::string kind;  // validation, rated or finals
  std::int64_t seed = 0;
  std::array<LeasedVersion, 2> versions;  // seat_a, seat_b
};

enum class Outcome { played, worker_failure };

// What a worker reports for a leased match. Games are in game_index order:
// game 0 has seat_a in seat 0, game 1 has seat_b in seat 0.
struct MatchResult {
  std::int64_t match = 0;
  std::string lease;
  Outcome outcome = Outcome::played;
  std::vector<slotarena::GameRecord> games;
  std::string stderr_text;  // validation: the end of the version's standard error
  std::string error;        // worker failure: why
};

// Per game of a result (none from an older worker), per seat: the end of
// the standard error of a seat that lost by a failure.
using SeatStderr = std::vector<std::array<std::optional<std::string>, 2>>;

struct ResultReceipt {
  bool accepted = false;               // false: the same result again, nothing changed
  std::vector<std::int64_t> game_ids;  // the stored games, in game_index order (empty for a repeat)
  bool refit_due = false;              // refit_every rated results since the last refit
  bool set_aside = false;              // a worker failure too many: the match is failed, never to be played
};

// A stored game as the API lists it.
struct LadderGame {
  std::int64_t id = 0;
  std::int64_t match = 0;
  int game_index = 0;
  std::string seat0;  // version shas
  std::string seat1;
  int status = 0;
  std::string verdict;
  std::string record;  // the arena's results.jsonl line (no line feed)
  std::optional<std::string> replay;  // file name under DIR/replays
  double played = 0;
  std::optional<std::string> failure;  // the first failing seat's failure kind, if any
};

// A version's Glicko-2 rating after one of its rated (or finals) matches,
// against the rated games it had played by then: its rating history. The
// first point is where it started (no games).
struct RatingPoint {
  std::int64_t games = 0;
  double rating = 0;
  double rd = 0;
  double at = 0;  // when the match's result was accepted (its activation for the first point)
};

// One version's games against one opponent version, counted from its side
// (rated and finals games; validation games have no opponent).
struct HeadToHead {
  std::string version;
  std::string opponent;
  std::int64_t wins = 0;
  std::int64_t draws = 0;
  std::int64_t losses = 0;
};

struct QueuedMatch {
  std::int64_t id = 0;
  std::string kind;
  std::string seat_a;
  std::string seat_b;
  std::int64_t seed = 0;
  std::string state;
  std::optional<std::string> worker;
  std::optional<double> lease_deadline;
  double created = 0;
  std::optional<double> finished;
  std::int64_t attempts = 0;
};

struct WorkerInfo {
  std::string name;
  double last_seen = 0;
  std::int64_t games = 0;
};

// One version's numbers after a recompute.
struct RatingRow {
  std::string version;
  double rating = 0;
  double rd = 0;
  double volatility = 0;
  std::optional<double> rated_at;
  std::int64_t games = 0;
};

struct FinalsState {
  bool frozen = false;
  std::vector<std::string> versions;
  int pairs = 0;
};

// The finals so far: a cross table between the finalists (in the order of
// FinalsState::versions) and their Bradley-Terry fit over finals games only.
struct FinalsTable {
  std::vector<std::string> versions;
  std::vector<std::vector<double>> points;  // points[i][j]: i's points against j
  std::vector<std::vector<int>> games;      // games[i][j]: games played between i and j
  std::vector<std::optional<double>> bt;
  std::vector<std::optional<double>> bt_low;
  std::vector<std::optional<double>> bt_high;
  int matches_left = 0;  // finals matches not played yet
};

}  // namespace slotladder
