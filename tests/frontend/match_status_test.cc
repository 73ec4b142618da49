// The exit status of a match and what it says, both ways: the one mapping
// that slotduel's exit and slotarena's records share.
#include "frontend/match_status.h"

#include <gtest/gtest.h>

namespace slotduel {
namespace {

TEST(MatchStatus, EachWayAMatchEndsHasItsStatusAndBack) {
  struct Case {
    MatchEnd end;
    int winner;
    int status;
  };
  const Case cases[] = {
      {MatchEnd::draw, -1, 1},           {MatchEnd::more_live_slots, 0, 2}, {MatchEnd::no_live_slot, 0, 3},
      {MatchEnd::invalid_output, 0, 4}, {MatchEnd::more_live_slots, 1, 5}, {MatchEnd::no_live_slot, 1, 6},
      {MatchEnd::invalid_output, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(match_status(MatchResult{c.end, c.winner, {0, 0}, 1}), c.status);
    std::optional<StatusMeaning> meaning = status_meaning(c.status);
    ASSERT_TRUE(meaning);
    EXPECT_EQ(meaning->end, c.end);
    EXPECT_EQ(meaning->winner, c.winner);
  }
  for (int other : {0, 8, -1, 130}) EXPECT_FALSE(status_meaning(other)) << other;
}

}  // namespace
}  // namespace slotduel
