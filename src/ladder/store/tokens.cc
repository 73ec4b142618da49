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

constexpr std::size_t kTokenBytes = 32;
constexpr const char* kTokenPrefix = "sl_";

}  // namespace

std::string token_hash(std::string_view token) { return sha256_hex(token); }

std::string LadderStore::create_token(Role role, const std::string& name, double now) {
  if (name.empty()) throw StoreFailure(StoreFailure::Kind::invalid, "a token needs a name (--name)");
  std::string token = kTokenPrefix + store_rows::random_hex(kTokenBytes);
  db_.query("INSERT INTO tokens(hash, role, name, created) VALUES ($1, $2, $3, $4)",
            {token_hash(token), std::string(role_name(role)), name, now});
  return token;
}

std::optional<TokenHolder> LadderStore::authenticate(std::string_view token) {
  if (token.empty()) return std::nullopt;
  std::string hash = token_hash(token);
  auto rows = db_.query("SELECT hash, role, name FROM tokens WHERE hash = $1 AND revoked = 0", {hash});
  if (rows.empty()) return std::nullopt;
  std::string stored = rows[0].text(0);
  if (stored.size() != hash.size() || CRYPTO_memcmp(stored.data(), hash.data(), hash.size()) != 0)
    return std::nullopt;
  auto role = parse_role(rows[0].text(1));
  if (!role) return std::nullopt;
  return TokenHolder{*role, rows[0].text(2)};
}

}  // namespace slotladder
