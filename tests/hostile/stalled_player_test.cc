// Player programs that go quiet without ending: one stops itself, one exits
// but leaves a child holding its output pipe, so that no end of file ever
// comes. Only the time budget can end their turn.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "channel/guarded_reader.h"
#include "channel/player_process.h"
#include "common/failure.h"
#include "common/settings.h"
#include "hostile/referee_process.h"

namespace slotduel::hostile {
namespace {

// The fixtures write the id of the process they leave behind; the tests end
// it, and only it.
class LeftBehind {
 public:
  explicit LeftBehind(std::string stem) : path_(temp_path(stem)) {}
  ~LeftBehind() {
    std::ifstream in(path_);
    pid_t pid = 0;
    if (in >> pid && pid > 1) ::kill(pid, SIGKILL);
    std::remove(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct StalledCase {
  const char* fixture;
  const char* stem;
};
const StalledCase stalled_cases[] = {{"stop_self.sh", "stopped_pid"}, {"child_holds_pipe.sh", "child_pid"}};

// In process, with a budget of half a second: the guarded reader gives up on
// either program.
TEST(HostileChannel, StalledPlayerTimesOut) {
  for (const StalledCase& c : stalled_cases) {
    LeftBehind left(c.stem);
    StreamSet streams;
    PlayerLink link = open_process(streams, shell_player(c.fixture, left.path()));
    ReadBudget budget{0.5};
    try {
      std::string line = input_line_safe(link.input, budget);
      ADD_FAILURE() << c.fixture << ": read a line: " << line;
    } catch (const Failure& f) {
      EXPECT_EQ(failure_text(f), "Failure(\"input timed out\")") << c.fixture;
    }
    EXPECT_LT(budget.seconds_left, 0.0);
  }
}

// The real program, both matches side by side so the suite waits the full
// 60 seconds only once: the stalled player loses by invalid output once its
// move's budget is used up, and not before.
TEST(HostilePlayer, StalledPlayersLoseAfterSixtySeconds) {
  LeftBehind stopped("stopped_pid"), child("child_pid");
  const std::string steady = python_player("steady.py", "1/put/0 100000");
  std::string logs[2] = {temp_path("stopped_log"), temp_path("child_log")};
  auto started = std::chrono::steady_clock::now();
  pid_t first = start_referee({"match", shell_player("stop_self.sh", stopped.path()), steady}, logs[0]);
  pid_t second = start_referee({"match", steady, shell_player("child_holds_pipe.sh", child.path())}, logs[1]);
  RefereeRun runs[2] = {wait_referee(first, logs[0], 150, started), wait_referee(second, logs[1], 150, started)};

  const int status[2] = {7, 4};
  const std::string verdict[2] = {"!! player 0 loses by invalid output at turn 1",
                                  "!! player 1 loses by invalid output at turn 1"};
  for (int i = 0; i < 2; ++i) {
    std::string log = runs[i].log();
    ASSERT_FALSE(runs[i].killed);
    EXPECT_EQ(runs[i].status, status[i]);
    EXPECT_NE(log.find("Exception: Failure(\"input timed out\")\n" + verdict[i] + "\n"), std::string::npos) << log;
    EXPECT_EQ(last_line(log), verdict[i]);
    // The budget is 60 seconds of waiting.
    EXPECT_GE(runs[i].seconds, 59.9);
    std::remove(logs[i].c_str());
  }
}

}  // namespace
}  // namespace slotduel::hostile
