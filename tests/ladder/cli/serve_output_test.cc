// `slotladder serve` whose output nobody reads any more (its log reader went
// away): it serves on, and stops cleanly when asked, instead of being killed
// by SIGPIPE at its next line.
#include <httplib.h>

#include <gtest/gtest.h>

#include "server/ladder_process.h"

namespace slotladder::testing {
namespace {

TEST(ServeOutput, ServesOnAndStopsCleanlyOnceItsOutputIsNoLongerRead) {
  std::string data = fresh_folder("output");
  {
    LadderProcess ladder(data, {"--workers", "0"}, /*errors_too=*/true);
    httplib::Client client("127.0.0.1", ladder.port());
    auto health = client.Get("/api/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    // Stopping writes a line to the closed pipe.
    EXPECT_EQ(ladder.stop(), 0);
  }
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace slotladder::testing
