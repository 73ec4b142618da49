// The holders kept in memory: a revocation made while a holder was being
// read from the tokens table leaves nothing kept, and the cache stays
// within its bound however many tokens it meets.
#include "ladder/store/token_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace slotladder {
namespace {

const TokenHolder kAnn{Role::author, "ann"};

TEST(TokenCache, AHolderReadAcrossARevocationIsNotKept) {
  TokenCache cache(8);
  std::uint64_t before = cache.revocations();
  cache.forget("other");  // a revocation commits while "ann" is being read
  cache.remember("ann", kAnn, before);
  EXPECT_FALSE(cache.find("ann").has_value());

  cache.remember("ann", kAnn, cache.revocations());
  auto found = cache.find("ann");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, "ann");
  EXPECT_FALSE(cache.find("an").has_value());
  EXPECT_FALSE(cache.find("annx").has_value());

  cache.forget("ann");
  EXPECT_FALSE(cache.find("ann").has_value());
}

TEST(TokenCache, StaysWithinItsBound) {
  const std::string keys[] = {"t0", "t1", "t2", "t3", "t4"};
  TokenCache cache(4);
  for (int i = 0; i < 4; ++i) cache.remember(keys[i], kAnn, cache.revocations());
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(cache.find(keys[i]).has_value()) << keys[i];
  cache.remember(keys[4], kAnn, cache.revocations());
  int kept = 0;
  for (const auto& key : keys) kept += cache.find(key).has_value() ? 1 : 0;
  EXPECT_LE(kept, 4);
  EXPECT_TRUE(cache.find(keys[4]).has_value());
}

}  // namespace
}  // namespace slotladder
