#include "arena/stats/portable_random.h"

#include <gtest/gtest.h>

namespace slotarena {
namespace {

TEST(PortableRandom, IndexBelowIsTheHighWordOfTheProduct) {
  EXPECT_EQ(index_below(0, 10), 0u);
  EXPECT_EQ(index_below(~0ull, 10), 9u);
  EXPECT_EQ(index_below(1ull << 63, 10), 5u);
  EXPECT_EQ(index_below(~0ull, ~0ull), ~0ull - 1);
  EXPECT_EQ(index_below(0x123456789abcdef0ull, 1000), 71u);
}

// Fixed outputs: a change here changes every seed of every recorded run.
TEST(PortableRandom, Mix64IsSplitMix64) {
  EXPECT_EQ(mix64(0), 0xe220a8397b1dcdafull);
  EXPECT_EQ(mix64(1), 0x910a2dec89025cc1ull);
}

}  // namespace
}  // namespace slotarena
