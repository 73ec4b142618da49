// Tokens are stored as their SHA-256 only: a copy of the database gives no
// one a working token. The lookup is by hash, and the hash found is compared
// again in constant time, so that no timing tells how much of a guess was
// right.
#include <openssl/crypto.h>

#include "ladder/store/ladder_store.h"
#include "ladder/store/store_rows.h"
#include "ladder/versions/sha256.h"

namespace slotladder {

namespace {

// 32 random bytes become 64 hex digits, so a token is 67 characters with its prefix.
constexpr std::size_t kTokenBytes = 32;
constexpr const char* kTokenPrefix = "sl_";

}  // namespace

std::string token_hash(std::string_view token) { return sha256_hex(token); }

// The returned string is the only copy of the token: the table receives just its hash, so it
// cannot be shown again later.
std::string LadderStore::create_token(Role role, const std::string& name, double now) {
  if (name.empty()) throw StoreFailure(StoreFailure::Kind::invalid, "a token needs a name (--name)");
  std::string token = kTokenPrefix + store_rows::random_hex(kTokenBytes);
  db_.query("INSERT INTO tokens(hash, role, name, created) VALUES ($1, $2, $3, $4)",
            {token_hash(token), std::string(role_name(role)), name, now});
  return token;
}

// Tries the cache first and reads the table on a miss. An empty, unknown or revoked token, or one
// whose role does not parse, gives nullopt and is not cached.
std::optional<TokenHolder> LadderStore::authenticate(std::string_view token, std::optional<double> used_at) {
  if (token.empty()) return std::nullopt;
  std::string hash = token_hash(token);
  auto holder = token_holders_.find(hash);
  if (!holder) {
    // Must be read before the query. If the count is 5 here and a revocation raises it to 6 during
    // the query, remember() sees 5 against 6 and drops the holder, which may come from a row read
    // before the revocation.
    std::uint64_t revocations = token_holders_.revocations();
    auto rows = db_.query("SELECT hash, role, name FROM tokens WHERE hash = $1 AND revoked = 0", {hash});
    if (rows.empty()) return std::nullopt;
    std::string stored = rows[0].text(0);
    if (stored.size() != hash.size() || CRYPTO_memcmp(stored.data(), hash.data(), hash.size()) != 0)
      return std::nullopt;
    auto role = parse_role(rows[0].text(1));
    if (!role) return std::nullopt;
    holder = TokenHolder{*role, rows[0].text(2)};
    token_holders_.remember(hash, *holder, revocations);
  }
  // Last use is held in memory under the token's hash, not written to the table; without `used_at`
  // the earlier time stays.
  if (used_at) {
    std::lock_guard lock(token_use_mutex_);
    token_used_[hash] = *used_at;
  }
  return holder;
}

std::vector<TokenInfo> LadderStore::tokens() {
  auto rows = db_.query("SELECT hash, role, name, created, revoked FROM tokens ORDER BY created DESC, hash");
  std::vector<TokenInfo> out;
  out.reserve(rows.size());
  std::lock_guard lock(token_use_mutex_);
  for (const auto& row : rows) {
    auto role = parse_role(row.text(1));
    if (!role) continue;  // no role this ladder knows: it can do nothing
    // The id handed out is the stored hash, which is what revoke_token expects. Revoked tokens are
    // listed too, with their flag set.
    TokenInfo info{row.text(0), *role, row.text(2), row.real(3), row.integer(4) != 0, std::nullopt};
    if (auto at = token_used_.find(info.id); at != token_used_.end()) info.last_used = at->second;
    out.push_back(std::move(info));
  }
  return out;
}

// Revoking an already revoked token succeeds again, since the row is looked up without regard to
// its flag.
TokenInfo LadderStore::revoke_token(const std::string& id) {
  std::optional<TokenInfo> found;
  db_.transaction([&](Database& tx) {
    auto rows = tx.query("SELECT hash, role, name, created FROM tokens WHERE hash = $1", {id});
    if (rows.empty()) return;
    tx.execute("UPDATE tokens SET revoked = 1 WHERE hash = $1", {id});
    auto role = parse_role(rows[0].text(1));
    // A role that does not parse is reported as worker, so such a token can still be revoked.
    found = TokenInfo{rows[0].text(0), role.value_or(Role::worker), rows[0].text(2), rows[0].real(3), true, std::nullopt};
  });
  if (!found) throw StoreFailure(StoreFailure::Kind::not_found, "no token " + id + " on this ladder");
  // Has to follow the commit: forgotten earlier, the token could be read as still valid by another
  // call and cached again.
  token_holders_.forget(id);
  std::lock_guard lock(token_use_mutex_);
  if (auto at = token_used_.find(id); at != token_used_.end()) found->last_used = at->second;
  return *found;
}

}  // namespace slotladder
