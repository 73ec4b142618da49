// The syntax of kind and slot-number lines.
#include "referee/number_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "common/failure.h"

namespace slotduel {
namespace {

// Checks which lines number_line reads as a signed 64-bit value and which it refuses by throwing a
// Failure. read_number turns both outcomes into an optional, so each test is a table and one
// comparison. It also checks the text of the failure, so a refusal for another reason fails the
// test even though the result is empty.
std::optional<std::int64_t> read_number(std::string_view line) {
  try {
    return number_line(line);
  } catch (const Failure& f) {
    EXPECT_EQ(failure_text(f), "Failure(\"int_of_string\")") << line;
    return std::nullopt;
  }
}

constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();

TEST(NumberLine, Accepts) {
  struct Case {
    std::string_view line;
    std::int64_t value;
  };
  // A leading zero alone does not change the base, so 007 is 7, and a sign comes before the
  // prefix: -0x10 is -16. The value 4294967297 is 2^32 + 1, which would come out as 1 if cut to 32
  // bits.
  const Case cases[] = {
      {"0", 0}, {"1", 1}, {"01", 1}, {"255", 255}, {"-1", -1}, {"-0", 0}, {"007", 7},
      {"0x1", 1}, {"0X1f", 31}, {"0xfF", 255}, {"0o17", 15}, {"0O17", 15}, {"0b101", 5}, {"0B1", 1},
      {"-0x10", -16}, {"-0b1", -1}, {"-0o7", -7},
      // Underscores anywhere after the first digit.
      {"1_", 1}, {"1__0", 10}, {"2_5_5", 255}, {"0_1", 1}, {"0xf_f", 255}, {"-1_0_", -10},
      // The signed 64-bit limits, in every base.
      {"9223372036854775807", max64}, {"-9223372036854775808", min64},
      {"0x7fffffffffffffff", max64}, {"-0x8000000000000000", min64},
      {"0o777777777777777777777", max64}, {"-0o1000000000000000000000", min64},
      {"0b111111111111111111111111111111111111111111111111111111111111111", max64},
      {"-0b1000000000000000000000000000000000000000000000000000000000000000", min64},
      {"4294967297", 4294967297},
  };
  for (const Case& c : cases) EXPECT_EQ(read_number(c.line), std::optional<std::int64_t>(c.value)) << c.line;
}

TEST(NumberLine, Rejects) {
  // An underscore needs a digit of the number before it, so 0x_1 fails where 0_1 passes.
  // Hexadecimal gets no wrap-around: 0xffffffffffffffff is too large, not -1.
  const std::string_view cases[] = {
      "", "-", "--1", "+1", " 1", "1 ", "\t1", "1\r", "_1", "-_1", "0x", "0b", "0o", "-0x", "0x_", "0x_1", "0_x1", "0b_1",
      "1a", "0xg", "0o8", "0b2", "0d10", "1.0", "1e3", "0x 1", "one",
      // One past the signed 64-bit limits, in every base.
      "9223372036854775808", "-9223372036854775809", "0x8000000000000000", "-0x8000000000000001",
      "0o1000000000000000000000", "0b1000000000000000000000000000000000000000000000000000000000000000",
      "0xffffffffffffffff", "99999999999999999999999",
  };
  for (std::string_view line : cases) EXPECT_EQ(read_number(line), std::nullopt) << line;
}

}  // namespace
}  // namespace slotduel
