// Shared helpers for the tests: a fresh game before each rules or referee
// test, since the board and the engine state are process-wide.
#pragma once

#include <gtest/gtest.h>

#include "common/settings.h"
#include "rules/board.h"
#include "rules/engine.h"

namespace slotduel {

class FreshGame : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_board();
    engine = Engine{};
    settings = Settings{};
    turn_time_left = turn_time_limit;
  }
  void TearDown() override { reset_board(); }
};

}  // namespace slotduel
