// The guarded reader over real pipes: the 4096-byte line limit, the ends of
// input, and the time budget of a move (set small).
#include "channel/guarded_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/failure.h"
#include "common/pipe_support.h"

namespace slotduel {
namespace {

using testing::Pipe;

// The line, or the printed failure.
std::string outcome(InStream& in, ReadBudget& budget) {
  try {
    return input_line_safe(in, budget);
  } catch (const Failure& f) {
    return "failure " + failure_text(f);
  }
}

const std::string too_long = "failure Failure(\"input line too long\")";
const std::string timed_out = "failure Failure(\"input timed out\")";

TEST(GuardedReader, LineLimitAndEndsOfInput) {
  struct Case {
    const char* name;
    std::string bytes;
    bool then_end;  // the writer closes its end after the bytes
    std::vector<std::string> outcomes;
  };
  const std::string a4094(4094, 'a'), a4095(4095, 'a'), a4096(4096, 'a');
  const std::vector<Case> table = {
      {"4095 bytes and a line feed", a4095 + "\n", false, {a4095}},
      {"4096 bytes without a line feed", a4096 + "\n", false, {too_long}},
      {"carriage return: 4094 is the most", a4094 + "\r\n", false, {a4094}},
      {"carriage return: 4095 is too long", a4095 + "\r\n", false, {too_long}},
      {"the limit starts with the line", "ab\n" + a4095 + "\n", false, {"ab", a4095}},
      {"unterminated last line", "1", true, {too_long}},
      {"nothing at all", "", true, {"failure End_of_file"}},
      {"lines, then the end", "1\r\n\r\nx\r\r\n", true, {"1", "", "x\r", "failure End_of_file"}},
  };
  for (const Case& c : table) {
    Pipe pipe;
    pipe.write_all(c.bytes);
    if (c.then_end) pipe.close_write();
    InStream in{pipe.read_end};
    ReadBudget budget{1.0};  // a wrong wait fails the case instead of hanging it
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) seen.push_back(outcome(in, budget));
    EXPECT_EQ(seen, c.outcomes) << c.name;
  }
}

TEST(GuardedReader, BufferedLinesCostNoTimeAndNoWait) {
  Pipe pipe;
  pipe.write_all("1\nI\n0\n");
  InStream in{pipe.read_end};
  // With no time left at all, any wait would fail.
  ReadBudget budget{0.0};
  EXPECT_EQ(outcome(in, budget), "1");
  EXPECT_EQ(outcome(in, budget), "I");
  EXPECT_EQ(outcome(in, budget), "0");
  EXPECT_EQ(budget.seconds_left, 0.0);
  // The next line is not there: a wait with no time left times out at once.
  EXPECT_EQ(outcome(in, budget), timed_out);
  // Only the referee's end became non-blocking.
  EXPECT_TRUE(fcntl(pipe.read_end, F_GETFL) & O_NONBLOCK);
  EXPECT_FALSE(fcntl(pipe.write_end, F_GETFL) & O_NONBLOCK);
}

TEST(GuardedReader, TimesOutWhenNothingComes) {
  Pipe pipe;
  InStream in{pipe.read_end};
  ReadBudget budget{0.05};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(in, budget), timed_out);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  EXPECT_LE(budget.seconds_left, 0.0001);
}

TEST(GuardedReader, LineInTwoPartsIsWaitedForAndCharged) {
  Pipe pipe;
  InStream in{pipe.read_end};
  pipe.write_all("1");
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pipe.write_all("\nI\n");
  });
  ReadBudget budget{5.0};
  EXPECT_EQ(outcome(in, budget), "1");
  late.join();
  EXPECT_LT(budget.seconds_left, 5.0 - 0.09);
  double left = budget.seconds_left;
  EXPECT_EQ(outcome(in, budget), "I");
  EXPECT_EQ(budget.seconds_left, left);
}

TEST(GuardedReader, BudgetBelongsToTheTurnNotTheLine) {
  // Each line comes within the budget of a line, but the second comes after
  // the turn's budget is spent.
  Pipe pipe;
  InStream in{pipe.read_end};
  std::thread slow([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    pipe.write_all("1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    pipe.write_all("I\n");
  });
  ReadBudget budget{1.0};
  EXPECT_EQ(outcome(in, budget), "1");
  EXPECT_EQ(outcome(in, budget), timed_out);
  slow.join();
}

void marker(int) {}

TEST(GuardedReader, LeavesTheBrokenPipeDispositionAsItWas) {
  struct sigaction mine {
  }, old{}, after{};
  mine.sa_handler = marker;
  sigaction(SIGPIPE, &mine, &old);
  Pipe pipe;
  pipe.write_all("1\n");
  pipe.close_write();
  InStream in{pipe.read_end};
  ReadBudget budget{1.0};
  EXPECT_EQ(outcome(in, budget), "1");
  EXPECT_EQ(outcome(in, budget), "failure End_of_file");
  sigaction(SIGPIPE, &old, &after);
  EXPECT_EQ(after.sa_handler, marker);
}

}  // namespace
}  // namespace slotduel
