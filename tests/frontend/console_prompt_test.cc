// A console player answers each prompt only after seeing it. The program must
// therefore have written everything up to the prompt before it waits for the
// answer: each step sends one line and then expects the whole transcript so
// far, ending with the next prompt, without sending anything more.
#include <gtest/gtest.h>

#include "frontend/run_program.h"

namespace slotduel::testing {
namespace {

// Reads standard error until `expected` has arrived in full (or more, or the
// stream ends, or the safety deadline passes), and returns what arrived.
std::string read_until(int fd, std::string& seen, const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (seen.size() < expected.size()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched{fd, POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

TEST(ConsolePrompts, EachPromptArrivesBeforeTheProgramWaits) {
  const std::string prompt = "(1) apply card to slot, or (2) apply slot to card?\n";
  struct Step {
    std::string answer;       // the line sent after the text so far has arrived
    std::string then_expect;  // the text the program writes before it waits again
  };
  const std::vector<Step> steps = {
      {"", "Vantorel version $Date:: 2011-06-17 18:39:42 +0900#$\n###### turn 1\n"
           "*** player 0's turn, with slots:\n(slots {10000,I} are omitted)\n" + prompt},
      {"1\n", "card name?\n"},
      {"S\n", "slot no?\n"},
      {"0\n", "player 0 applied card S to slot 0\n*** player 1's turn, with slots:\n"
              "(slots {10000,I} are omitted)\n" + prompt},
      {"2\n", "slot no?\n"},
      {"0\n", "card name?\n"},
      {"zero\n", "player 1 applied slot 0 to card zero\n###### turn 2\n*** player 0's turn, with slots:\n"
                 "0={10000,S(I)}\n(slots {10000,I} are omitted)\n" + prompt},
  };

  Child child = start_program({"alt"});
  ASSERT_GT(child.pid, 0);
  std::string expected, seen;
  for (const Step& step : steps) {
    if (!step.answer.empty()) {
      ASSERT_EQ(::write(child.in, step.answer.data(), step.answer.size()),
                static_cast<ssize_t>(step.answer.size()));
    }
    expected += step.then_expect;
    read_until(child.err, seen, expected);
    if (seen != expected) ::kill(child.pid, SIGKILL);
    ASSERT_EQ(seen, expected) << "after the answer " << ::testing::PrintToString(step.answer);
  }

  // The console player ends the input: the turn reports it and the program ends.
  ::close(child.in);
  expected += "Exception: End_of_file\n";
  read_until(child.err, seen, expected);
  EXPECT_EQ(seen, expected);
  ::close(child.out);
  ::close(child.err);
  EXPECT_EQ(wait_status(child.pid), 0);
}

}  // namespace
}  // namespace slotduel::testing
