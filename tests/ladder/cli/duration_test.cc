// Durations as `slotladder worker --for` reads them.
#include "ladder/cli/duration.h"

#include <gtest/gtest.h>

namespace slotladder {
namespace {

// A unit scales the number, so 1.5h gives 1.5 * 3600 = 5400, and a bare 90 counts as seconds.
// Zero, a space before the unit and a second unit, as in 2h30m, are refused.
TEST(Duration, ReadsANumberWithAUnitAndRefusesTheRest) {
  struct Case {
    const char* text;
    // Empty when the text must be refused.
    std::optional<double> seconds;
  } cases[] = {
      {"30s", 30},   {"10m", 600},         {"2h", 7200},          {"1d", 86400},         {"90", 90},
      {"1.5h", 5400}, {".5s", 0.5},         {"", std::nullopt},    {"0", std::nullopt},   {"-5s", std::nullopt},
      {"5x", std::nullopt}, {"s", std::nullopt}, {"5 s", std::nullopt}, {"1e400", std::nullopt}, {"400d", std::nullopt},
      {"nan", std::nullopt}, {"2h30m", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_duration(c.text), c.seconds) << '"' << c.text << '"';
}

}  // namespace
}  // namespace slotladder
