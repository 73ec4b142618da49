// The holders of the tokens accepted lately, so that a worker's call does
// not read the tokens table each time. A revocation goes only through this
// server's store (the admin's API), which forgets the token as it commits;
// a lookup that read the table while a revocation was being made keeps
// nothing, so that a revoked token is refused from its next call on. Only
// tokens the table accepted are kept (a guess never fills it), and at most
// `capacity`: past that it starts again empty.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "ladder/store/records.h"

namespace slotladder {

class TokenCache {
 public:
  explicit TokenCache(std::size_t capacity) : capacity_(capacity) {}

  // The holder of the token whose stored hash is `hash`, when kept. The key
  // found is compared again in constant time, as the table's is.
  std::optional<TokenHolder> find(const std::string& hash) {
    std::lock_guard lock(mutex_);
    auto at = holders_.find(hash);
    if (at == holders_.end() || at->first.size() != hash.size() ||
        CRYPTO_memcmp(at->first.data(), hash.data(), hash.size()) != 0)
      return std::nullopt;
    return at->second;
  }

  // Taken before reading the table: a holder read is kept only if no
  // revocation ended since.
  std::uint64_t revocations() {
    std::lock_guard lock(mutex_);
    return revocations_;
  }

  void remember(const std::string& hash, const TokenHolder& holder, std::uint64_t revocations_seen) {
    std::lock_guard lock(mutex_);
    if (revocations_seen != revocations_) return;
    if (holders_.size() >= capacity_) holders_.clear();
    holders_.insert_or_assign(hash, holder);
  }

  // Called once the revocation of `hash` is committed.
  void forget(const std::string& hash) {
    std::lock_guard lock(mutex_);
    ++revocations_;
    holders_.erase(hash);
  }

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::uint64_t revocations_ = 0;
  std::unordered_map<std::string, TokenHolder> holders_;
};

}  // namespace slotladder
