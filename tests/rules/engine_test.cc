#include <gtest/gtest.h>
#include "rules/cards.h"
#include "rules/printed.h"
TEST(Smoke, Builds) { EXPECT_EQ(slotduel::printed(slotduel::identity()), "I"); }
