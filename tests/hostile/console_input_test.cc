// Hostile console input against the real program: whatever stands for the
// standard input, the console loops print their failures, never a fatal
// error, and stop once nothing more can be read.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "hostile/referee_process.h"

namespace slotduel::hostile {
namespace {

struct ConsoleCase {
  const char* name;
  std::string input;      // a path; "" for a closed descriptor 0
  std::string exception;  // the failure every read gave
};

class UnreadableConsole : public ::testing::TestWithParam<ConsoleCase> {};

// A standard input that fails every read ends the loop after its first
// failure, as the end of the input does.
TEST_P(UnreadableConsole, EndsAfterOneFailure) {
  const ConsoleCase& c = GetParam();
  for (const char* mode : {"only", "alt"}) {
    RefereeRun run = run_referee({mode}, 30, c.input);
    std::string log = run.log();
    ASSERT_FALSE(run.killed) << mode << " kept failing the same read";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(count_of(log, "Exception: " + c.exception + "\n"), 1u) << log.substr(0, 2000);
    EXPECT_EQ(count_of(log, "###### turn "), 1u);
    EXPECT_EQ(last_line(log), "Exception: " + c.exception);
  }
}

INSTANTIATE_TEST_SUITE_P(HostileConsole, UnreadableConsole,
                         ::testing::Values(ConsoleCase{"ClosedInput", "", "Sys_error(\"Bad file descriptor\")"},
                                           ConsoleCase{"DirectoryAsInput", "/", "Sys_error(\"Is a directory\")"},
                                           ConsoleCase{"EmptyInput", "/dev/null", "End_of_file"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Random lines as moves, some of them junk bytes: every turn fails or plays,
// the log has no fatal error, and the loop ends with the input.
TEST(HostileConsole, RandomLines) {
  std::string path = temp_path("random_input");
  {
    static const char* const words[] = {"1",   "2",    "0x2",  "01",   "3",      "S",      "K",     "I",
                                        "zero", "succ", "dbl",  "get",  "put",    "inc",    "dec",   "attack",
                                        "help", "copy", "revive", "zombie", "0", "255", "256", "-1", "", "Zero"};
    std::mt19937 random(20110617);
    std::ofstream out(path, std::ios::binary);
    for (int line = 0; line < 100000; ++line) {
      if (random() % 16 == 0) {
        for (unsigned n = random() % 64; n > 0; --n) out.put(static_cast<char>(random()));
      } else {
        out << words[random() % (sizeof words / sizeof words[0])];
      }
      out << (random() % 8 == 0 ? "\r\n" : "\n");
    }
  }
  for (const char* mode : {"only", "alt"}) {
    RefereeRun run = run_referee({mode}, 300, path);
    std::string log = run.log();
    ASSERT_FALSE(run.killed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(log.find("Fatal error"), std::string::npos);
    EXPECT_GT(count_of(log, " applied "), 0u) << "no move read at all";
    EXPECT_EQ(last_line(log), "Exception: End_of_file");
    std::remove(run.log_path.c_str());
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace slotduel::hostile
