// The checks every card relies on: each one either answers or records its
// fault in the engine state for the caller to pass up.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "rules/checks.h"
#include "rules/rules_support.h"
#include "support.h"

namespace slotduel {
namespace {

class Checks : public FreshGame {};

TEST_F(Checks, CheckAndBound) {
  struct Case {
    std::int32_t n;
    std::optional<std::int32_t> checked;  // none: check fails with Native.Error
    std::int32_t bounded;
  };
  // Above 65535 check caps the number and still succeeds; only a negative one is a fault.
  const Case cases[] = {
      {-5, std::nullopt, 0}, {-1, std::nullopt, 0}, {0, 0, 0},           {1, 1, 1},
      {65535, 65535, 65535}, {65536, 65535, 65535}, {70000, 65535, 65535}, {11 * 65535, 65535, 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // A failed case leaves its fault in the engine, so it is cleared before the next one.
    engine.fault = Fault::none;
    // No case expects -7, so a check that succeeds without writing its result is noticed.
    std::int32_t out = -7;
    bool ok = check(game, c.n, out);
    ASSERT_EQ(ok, c.checked.has_value());
    if (ok) {
      EXPECT_EQ(out, *c.checked);
      EXPECT_EQ(engine.fault, Fault::none);
    } else {
      EXPECT_EQ(engine.fault, Fault::error);
    }
    // bound has no failure: -5, a fault for check, becomes 0 here.
    EXPECT_EQ(bound(c.n), c.bounded);
  }
}

TEST_F(Checks, IntOf) {
  struct Case {
    const char* value;
    std::optional<std::int32_t> number;
  };
  // The zero card reads as the number 0, while a partial is no number even if it holds one, as
  // K(1) does.
  const Case cases[] = {
      {"zero", 0}, {"0", 0}, {"65535", 65535}, {"I", std::nullopt}, {"K(1)", std::nullopt}, {"S(1)(2)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    engine.fault = Fault::none;
    ValueRef v = test::value_of(game, c.value);
    std::int32_t out = -7;
    ASSERT_EQ(int_of(game, *v, out), c.number.has_value());
    if (c.number) {
      EXPECT_EQ(out, *c.number);
    } else {
      EXPECT_EQ(engine.fault, Fault::error);
    }
  }
}

// The range is checked first (Invalid_argument), liveness second
// (Native.Error); zombies count as dead.
TEST_F(Checks, SlotLookups) {
  struct Case {
    int player;
    std::int64_t slot;
    int vitality;  // set first when the slot exists
    Fault dead_or_alive_fault, alive_fault, dead_fault;
  };
  const Fault none = Fault::none, error = Fault::error, range = Fault::index_out_of_bounds;
  // Slot 1LL << 32 would turn into slot 0 if cut to 32 bits, so the range has to be checked on the
  // full 64-bit index.
  const Case cases[] = {
      {0, 0, 10000, none, none, error},   {1, 255, 1, none, none, error},    {0, 17, 0, none, error, none},
      {1, 17, -1, none, error, none},     {0, 256, 0, range, range, range},  {1, -1, 0, range, range, range},
      {2, 0, 0, range, range, range},     {-1, 0, 0, range, range, range},   {0, 1LL << 32, 0, range, range, range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "player " << c.player << " slot " << c.slot);
    Slot* expected = nullptr;
    // dead_or_alive fails only on the range, so no fault there means the slot exists and the board
    // may be indexed.
    if (c.dead_or_alive_fault == Fault::none) {
      expected = &board[static_cast<std::size_t>(c.player)][static_cast<std::size_t>(c.slot)];
      expected->vitality = c.vitality;
    }
    // The lookup has already run as the argument when the body reads the fault. Comparing pointers
    // shows that it returns the board's own slot, or null on a fault. Clearing the fault lets the
    // next lookup start fresh.
    auto expect = [&](Slot* got, Fault fault) {
      EXPECT_EQ(engine.fault, fault);
      EXPECT_EQ(got, fault == Fault::none ? expected : nullptr);
      engine.fault = Fault::none;
    };
    expect(dead_or_alive(game, c.player, c.slot), c.dead_or_alive_fault);
    expect(alive(game, c.player, c.slot), c.alive_fault);
    expect(dead(game, c.player, c.slot), c.dead_fault);
  }
}

}  // namespace
}  // namespace slotduel
