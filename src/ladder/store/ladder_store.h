// Everything the ladder keeps, over one Database (SQLite or PostgreSQL), and
// the queue's rules:
// - a match is leased to one worker at a time, under a random lease token
//   and a deadline that heartbeats push back;
// - a lease past its deadline puts the match back in the queue;
// - a result is accepted once per match and lease token; the same result
//   again changes nothing, and a result under any other lease is refused;
// - a worker failure puts the match back in the queue and is never rated;
// - an accepted rated (or finals) result is one rating period for both
//   versions, appended to the match log that recompute replays.
// Times are unix seconds, passed in by the caller (the server's clock), so
// that the rules can be shown without waiting.
// Safe to use from many threads: each call is one transaction, or shares
// one with calls of its kind that arrive with it (results, leases).
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <ostream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ladder/db/database.h"
#include "ladder/matchmaking/matchmaking.h"
#include "ladder/rating/bt_refit.h"
#include "ladder/rating/rating_policy.h"
#include "ladder/retention/retention.h"
#include "ladder/store/group_commit.h"
#include "ladder/store/queue_recent.h"
#include "ladder/store/rated_matches.h"
#include "ladder/store/records.h"
#include "ladder/store/store_failure.h"
#include "ladder/store/token_cache.h"

namespace slotladder {

// Results, or leases, committed in one transaction at most.
inline constexpr std::size_t kCallsPerCommit = 64;
// Token holders kept in memory: far more than a ladder has workers and
// authors at once.
inline constexpr std::size_t kTokensKept = 4096;

struct StoreConfig {
  double lease_seconds = 120;
  int queue_target = 4;   // rated matches kept queued by fill_queue
  int refit_every = 200;  // accepted rated results between Bradley-Terry refits (ResultReceipt::refit_due)
  std::uint64_t seed = 0; // matchmaking and match seeds; 0: from the system's random source
  // A match its workers fail to play: the first failure puts it back at
  // once (another worker may do better), each further one waits twice as
  // long as the last before the match may be leased again, up to
  // retry_delay_cap. A worker failure on its max_worker_failures-th lease
  // (leases that ran out count too: a lost machine) sets it aside as
  // failed, never rated.
  int max_worker_failures = 5;
  double retry_delay_seconds = 30;
  double retry_delay_cap = 3600;
  RatingConfig rating;
  MatchmakingConfig matchmaking;
  BtConfig bt;
};

class LadderStore {
 public:
  // Applies the migrations the database has not seen yet.
  explicit LadderStore(Database& db, StoreConfig config = {});

  Database& database() { return db_; }
  const StoreConfig& config() const { return config_; }

  // Tokens. The plain token ("sl_" + 64 hex) is returned once and never
  // stored: only its SHA-256 is.
  std::string create_token(Role role, const std::string& name, double now);
  // The holder of a token neither unknown nor revoked. Holders accepted
  // lately are kept in memory, and revoke_token forgets its token as it
  // commits: a revoked token is refused from its next call on, provided
  // that tokens are revoked only through this store (no other process
  // writes the tokens table). `used_at`, when given, is kept as the
  // token's last use.
  std::optional<TokenHolder> authenticate(std::string_view token, std::optional<double> used_at = std::nullopt);
  // Every token, newest first, revoked ones too; never the secret, which is
  // not kept. `last_used` is known for the tokens accepted since this store
  // was opened.
  std::vector<TokenInfo> tokens();
  // Revokes the token whose id (its stored hash) is `id`: it is refused from
  // the next call on. Throws not_found for no such token; revoking one again
  // changes nothing.
  TokenInfo revoke_token(const std::string& id);

  // Versions. Submitting an upload already known answers its current state
  // (created false). Throws frozen while submissions are closed, forbidden
  // when the bot belongs to another author.
  struct Submitted {
    Version version;
    bool created = false;
  };
  Submitted submit_version(const VersionUpload& upload, double now);
  std::optional<Version> version(const std::string& sha);
  // Its author or an admin; throws not_found, forbidden.
  Version retire_version(const std::string& sha, const TokenHolder& by, double now);
  // Active versions, best first (rating, then games desc, then sha), with
  // idle RD growth applied up to `now`.
  std::vector<Version> leaderboard(double now);

  // The queue. Leases asked for together are served at the latest of their
  // times, in the order they were asked.
  std::optional<Lease> lease(const std::string& worker, double now);
  // The new deadline; throws conflict when the lease is no longer this one.
  double heartbeat(std::int64_t match, const std::string& lease, double now);
  // Puts a leased match back in the queue at once, unrated (its worker is
  // stopping); false when it was back already under this lease. Throws
  // conflict when the lease is another's or its result was taken.
  bool release(std::int64_t match, const std::string& lease, double now);
  // Throws conflict for another lease or an expired one, invalid for a
  // result that does not fit the match (game count, seats). `replay_files`:
  // per game, the file under DIR/replays that holds its replay (none: no
  // replay), named in the same transaction as the game; `seat_tails`: per
  // game and seat, the end of the standard error of a seat that lost by a
  // failure, kept with the game. Results that arrive while another
  // commits are committed together, in one transaction (each is checked
  // before it writes anything, so that one refused changes none of the
  // others), and each call returns once its result is committed.
  ResultReceipt submit_result(const MatchResult& result, double now,
                              const std::vector<std::optional<std::string>>& replay_files = {},
                              const SeatStderr& seat_tails = {});
  // Names the stored replay of a game (a file under DIR/replays), or none.
  void set_replay(std::int64_t game, const std::optional<std::string>& file);
  // Puts matches whose lease has expired back in the queue; how many.
  int expire_leases(double now);
  // Queues rated matches (matchmaking) until `queue_target` are queued, or
  // the finals' round robin when frozen; how many were added.
  int fill_queue(double now);
  std::vector<QueuedMatch> queue();
  // The matches set aside (leased too often without a result: never
  // rated; see set_aside.h), newest first, at most `limit`, and how many
  // there are in all.
  std::pair<std::vector<QueuedMatch>, std::int64_t> set_aside_matches(int limit);
  std::optional<QueuedMatch> match(std::int64_t id);
  std::vector<WorkerInfo> workers();

  // Games, newest first, those before game `before` when given. `outcome`:
  // "win", "loss" (from the version's side: these need one), "draw",
  // "failure" (a seat, the version's when given, failed), or the failure
  // kind itself: "crash", "timeout", "start", "invalid_output".
  std::vector<LadderGame> games(const std::optional<std::string>& version, int limit,
                                const std::optional<std::string>& outcome = std::nullopt,
                                std::optional<std::int64_t> before = std::nullopt);
  std::optional<LadderGame> game(std::int64_t id);
  // The end of `seat`'s standard error in game `id`, when it lost by a
  // failure and its worker sent it; read apart from the game, which lists
  // show without it.
  std::optional<std::string> seat_stderr(std::int64_t id, int seat);

  // A bot's page. Its versions, oldest first, with their ratings' idle
  // growth applied up to `now` as on the leaderboard.
  std::vector<Version> bot_versions(const std::string& bot, double now);
  // Each version's rating history, as the match log keeps it (written with
  // each result, and by recompute, with the rating code that replays the
  // log): its last point is the version's stored rating, to the last bit.
  // Versions never activated have none.
  std::map<std::string, std::vector<RatingPoint>> rating_history(const std::vector<std::string>& versions);
  // Writes the histories of a ladder made before the match log kept them,
  // by one replay of the log; nothing when they are kept. Returns the
  // matches written. Called when the store opens.
  std::int64_t keep_missing_histories();
  // Wins, draws and losses of each of `versions` against each opponent
  // version it met.
  std::vector<HeadToHead> head_to_head(const std::vector<std::string>& versions);
  // The newest games of any of `versions`, newest first; with
  // `failures_only`, those in which one of them lost by a failure (crash,
  // time-out, start, invalid output).
  std::vector<LadderGame> games_of(const std::vector<std::string>& versions, int limit, bool failures_only);
  // The bot each of `versions` belongs to (unknown ones left out).
  std::map<std::string, std::string> bot_names(const std::vector<std::string>& versions);
  // Games each worker reported that were accepted at `since` or later.
  std::map<std::string, std::int64_t> worker_games_since(double since);

  // Ratings. recompute replays the match log from scratch and writes the
  // numbers it finds (equal to the live ones); it returns them.
  std::vector<RatingRow> recompute();
  // Bradley-Terry with intervals over all rated games, into versions.bt*.
  void refit();
  // Every stored game as the arena's results.jsonl, in game order.
  void export_results(std::ostream& out);

  // Settings: freeze closes submissions and queues the finals' round robin
  // (`pairs` matches per pairing of `versions`).
  void freeze(const std::vector<std::string>& versions, int pairs, double now);
  void unfreeze();
  FinalsState finals();
  FinalsTable finals_table();
  bool frozen();
  std::optional<std::string> setting(const std::string& key);
  void set_setting(const std::string& key, const std::string& value);

  // Replay retention: the games whose replay may be purged at `now`
  // (replay set), as the retention rule says. The caller deletes the files
  // and then calls forget_replays.
  std::vector<LadderGame> purgeable_replays(const RetentionConfig& retention, double now);
  void forget_replays(const std::vector<std::int64_t>& games);

 private:
  // What a worker needs of a version to play it. A version's name, command,
  // file and kind never change once stored, so each is read once.
  LeasedVersion leased_version(Database& tx, const std::string& sha);
  // Whether some lease has run out by `now`, its match not yet put back.
  bool leases_ran_out(double now);
  struct PendingResult;
  struct ResultBatch;
  // One result inside the transaction `tx`, with what its batch read and
  // what the batch's results before it changed.
  ResultReceipt submit_one_result(Database& tx, const PendingResult& pending, ResultBatch& batch);
  // Commits `batch` in one transaction, and each alone when that fails for
  // a reason other than the database being away.
  void commit_results(const std::vector<PendingResult*>& batch);
  struct PendingLease;
  // Serves `batch` in one transaction: a match each while the queue has
  // them, in the order they asked.
  void commit_leases(const std::vector<PendingLease*>& batch);
  void flush_results(const std::vector<PendingResult*>& batch);

  Database& db_;
  StoreConfig config_;
  std::mutex leased_versions_mutex_;
  std::unordered_map<std::string, LeasedVersion> leased_versions_;
  std::mutex random_mutex_;
  std::mt19937_64 random_;
  // Results, and leases, that arrive together: committed in one
  // transaction each kind.
  GroupCommit<PendingResult> result_commits_{kCallsPerCommit};
  GroupCommit<PendingLease> lease_commits_{kCallsPerCommit};
  // When each token (by hash) was last accepted, since the store was opened:
  // kept in memory, so that a call costs no write.
  std::mutex token_use_mutex_;
  std::unordered_map<std::string, double> token_used_;
  TokenCache token_holders_{kTokensKept};
  store_rows::RecentPast recent_past_;
  store_rows::RatedMatches rated_matches_;
};

// Applies every migration not applied yet, in order, each in its own
// transaction, up to `up_to` (a database as an older ladder left it).
// Returns the schema version reached.
int apply_migrations(Database& db, double now, int up_to = std::numeric_limits<int>::max());

// The token's stored form: SHA-256, lowercase hex.
std::string token_hash(std::string_view token);

}  // namespace slotladder
