// Stub bodies: the store's rules land next.
#include "ladder/store/ladder_store.h"

namespace slotladder {

namespace {
[[noreturn]] void pending() { throw StoreFailure(StoreFailure::Kind::invalid, "not built yet"); }
}  // namespace

const char* role_name(Role role) {
  switch (role) {
    case Role::admin: return "admin";
    case Role::author: return "author";
    case Role::worker: return "worker";
  }
  return "worker";
}

std::optional<Role> parse_role(std::string_view name) {
  if (name == "admin") return Role::admin;
  if (name == "author") return Role::author;
  if (name == "worker") return Role::worker;
  return std::nullopt;
}

LadderStore::LadderStore(Database& db, StoreConfig config) : db_(db), config_(config) {}
std::string LadderStore::create_token(Role, const std::string&, double) { pending(); }
std::optional<TokenHolder> LadderStore::authenticate(std::string_view) { pending(); }
LadderStore::Submitted LadderStore::submit_version(const VersionUpload&, double) { pending(); }
std::optional<Version> LadderStore::version(const std::string&) { pending(); }
Version LadderStore::retire_version(const std::string&, const TokenHolder&, double) { pending(); }
std::vector<Version> LadderStore::leaderboard(double) { pending(); }
std::optional<Lease> LadderStore::lease(const std::string&, double) { pending(); }
double LadderStore::heartbeat(std::int64_t, const std::string&, double) { pending(); }
ResultReceipt LadderStore::submit_result(const MatchResult&, double) { pending(); }
void LadderStore::set_replay(std::int64_t, const std::optional<std::string>&) { pending(); }
int LadderStore::expire_leases(double) { pending(); }
int LadderStore::fill_queue(double) { pending(); }
std::vector<QueuedMatch> LadderStore::queue() { pending(); }
std::optional<QueuedMatch> LadderStore::match(std::int64_t) { pending(); }
std::vector<WorkerInfo> LadderStore::workers() { pending(); }
std::vector<LadderGame> LadderStore::games(const std::optional<std::string>&, int, const std::optional<std::string>&) { pending(); }
std::optional<LadderGame> LadderStore::game(std::int64_t) { pending(); }
std::vector<RatingRow> LadderStore::recompute() { pending(); }
void LadderStore::refit() { pending(); }
void LadderStore::export_results(std::ostream&) { pending(); }
void LadderStore::freeze(const std::vector<std::string>&, int, double) { pending(); }
void LadderStore::unfreeze() { pending(); }
FinalsState LadderStore::finals() { pending(); }
bool LadderStore::frozen() { pending(); }
std::optional<std::string> LadderStore::setting(const std::string&) { pending(); }
void LadderStore::set_setting(const std::string&, const std::string&) { pending(); }
std::vector<LadderGame> LadderStore::purgeable_replays(const RetentionConfig&, double) { pending(); }
void LadderStore::forget_replays(const std::vector<std::int64_t>&) { pending(); }
int apply_migrations(Database&, double) { pending(); }
std::string token_hash(std::string_view) { pending(); }

}  // namespace slotladder
