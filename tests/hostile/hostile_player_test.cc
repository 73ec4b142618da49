// Player programs that misbehave on purpose, against the real program: the
// referee must give the verdict the rules say, with bounded memory, and keep
// its log correct.
#include <gtest/gtest.h>

#include "hostile/referee_process.h"

namespace slotduel::hostile {
namespace {

// `lines` must all appear in the log, each after the one before it.
void expect_lines_in_order(const std::string& log, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    std::size_t found = log.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << line;
    at = found + line.size();
  }
}

struct InvalidOutputCase {
  const char* name;
  std::string player0;
  std::string player1;
  int status;
  std::vector<std::string> lines;  // in order; the last one is the verdict
};

class MisbehavingPlayer : public ::testing::TestWithParam<InvalidOutputCase> {};

TEST_P(MisbehavingPlayer, LosesWithBoundedMemory) {
  const InvalidOutputCase& c = GetParam();
  RefereeRun run = run_referee({"match", c.player0, c.player1});
  std::string log = run.log();
  ASSERT_FALSE(run.killed) << "the referee hung";
  EXPECT_EQ(run.status, c.status) << last_line(log);
  EXPECT_EQ(log.find("Fatal error"), std::string::npos);
  expect_lines_in_order(log, c.lines);
  EXPECT_EQ(last_line(log), c.lines.back());
  EXPECT_LT(run.peak_kb, memory_bound_kb);
}

const std::string steady_put = python_player("steady.py", "1/put/0 100000");

INSTANTIATE_TEST_SUITE_P(
    HostilePlayer, MisbehavingPlayer,
    ::testing::Values(
        // A gigabyte without a line feed: lost at the first 4096 bytes.
        InvalidOutputCase{"Gigabyte",
                          shell_player("flood.sh"),
                          steady_put,
                          7,
                          {"Exception: Failure(\"input line too long\")",
                           "!! player 0 loses by invalid output at turn 1"}},
        InvalidOutputCase{"LongLinesWithLineFeeds",
                          steady_put,
                          shell_player("many_long_lines.sh"),
                          4,
                          {"player 0 applied card put to slot 0", "Exception: Failure(\"input line too long\")",
                           "!! player 1 loses by invalid output at turn 1"}},
        // 4095 characters and a line feed still make a line; the opponent
        // receives the move in its plain form. 4096 characters do not.
        InvalidOutputCase{"LinesAtTheLimit",
                          shell_player("long_lines.sh"),
                          python_player("steady.py", "--report 1/put/0 100000"),
                          7,
                          {"player 0 applied card put to slot 0", "player 1 received 1|put|0",
                           "player 1 applied card put to slot 0", "Exception: Failure(\"input line too long\")",
                           "!! player 0 loses by invalid output at turn 2"}},
        InvalidOutputCase{"ClosesItsOutputFirst",
                          shell_player("close_stdout.sh"),
                          steady_put,
                          7,
                          {"Exception: End_of_file", "!! player 0 loses by invalid output at turn 1"}},
        InvalidOutputCase{"ClosesItsOutputSecond",
                          steady_put,
                          shell_player("close_stdout.sh"),
                          4,
                          {"player 0 applied card put to slot 0", "Exception: End_of_file",
                           "!! player 1 loses by invalid output at turn 1"}},
        // Never reads what is sent to it: once its pipe and the stream's
        // buffer are full, each move for it is reported and dropped, and the
        // match goes on until its own garbage line.
        InvalidOutputCase{"NeverReads",
                          python_player("steady.py", "--no-read --then=garbage 2/0/zero 12000"),
                          steady_put,
                          7,
                          {"player 1 applied card put to slot 0", "Exception: Sys_blocked_io",
                           "player 0 applied slot 0 to card zero", "Exception: Failure(\"int_of_string\")",
                           "!! player 0 loses by invalid output at turn 12001"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A player switches the standard error it shares with the referee to
// non-blocking mode, and the referee's log is a pipe that is read late: the
// referee must wait for its log as before, lose none of it, and give the
// verdict the rules say (a failed write of the log would end it with status
// 2, which reads as a win of player 0).
TEST(HostilePlayer, SharedStandardErrorMadeNonBlocking) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  auto started = std::chrono::steady_clock::now();
  pid_t pid = start_referee({"match", python_player("steady.py", "--nonblocking-stderr --then=garbage 1/put/0 3000"),
                             python_player("steady.py", "--nonblocking-stderr 2/0/I 100000")},
                            "", "/dev/null", ends[1]);
  ::close(ends[1]);
  std::this_thread::sleep_for(std::chrono::seconds(1));  // long enough to fill the pipe
  std::string log;
  char buffer[65536];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    log.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  RefereeRun run = wait_referee(pid, "", 300, started);
  ASSERT_FALSE(run.killed);
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(log.find("Fatal error"), std::string::npos);
  EXPECT_EQ(count_of(log, "###### turn "), 3001u);
  EXPECT_EQ(count_of(log, "player 1 applied slot 0 to card I\n"), 3000u);
  EXPECT_EQ(last_line(log), "!! player 0 loses by invalid output at turn 3001");
}

// Whoever reads the referee's log goes away in the middle of a match: the
// next log line ends the referee by the broken-pipe signal, as it ends any
// program by default; started with the signal ignored, the failed write ends
// it as an uncaught failure. (The writers to the players ignore the signal for
// their own writes; that must not change what the log's writes do.)
TEST(HostilePlayer, LogReaderGoneEndsTheReferee) {
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "started with the signal ignored" : "default disposition");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);  // the referee gets only the writing end
    auto started = std::chrono::steady_clock::now();
    if (ignored) ::signal(SIGPIPE, SIG_IGN);  // inherited through exec
    pid_t pid = start_referee({"match", steady_put, steady_put}, "", "/dev/null", ends[1]);
    if (ignored) ::signal(SIGPIPE, SIG_DFL);
    ::close(ends[1]);
    // Wait until the match is well under way, then stop reading.
    std::string log;
    char buffer[4096];
    while (log.find("###### turn 3\n") == std::string::npos) {
      ssize_t n = ::read(ends[0], buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      log.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    RefereeRun run = wait_referee(pid, "", 60, started);
    ASSERT_FALSE(run.killed);
    if (ignored) {
      EXPECT_EQ(run.status, 2);
    } else {
      EXPECT_EQ(run.signal, SIGPIPE);
    }
  }
}

// The printed form S(X)(X) of a field built from X, cut like the referee's
// log cuts it.
std::string doubled_form(int rounds, std::size_t limit) {
  std::string out;
  auto write = [&](auto& self, int n) -> void {
    if (out.size() >= limit) return;
    if (n == 0) {
      out += "I";
      return;
    }
    out += "S(";
    self(self, n - 1);
    out += ")(";
    self(self, n - 1);
    out += ")";
  };
  write(write, rounds);
  if (out.size() > limit) out.resize(limit);
  return out;
}

// Legal moves that double a field's printed form every round: past 1048576
// bytes, each listing shows the form's first 1048576 bytes and "...", and
// the referee never holds the whole form.
TEST(HostilePlayer, ExponentialFieldIsPrintedCapped) {
  constexpr std::size_t cap = 1048576;
  constexpr int rounds = 19;  // the form of round 18 is the first above the cap
  RefereeRun run = run_referee({"match", python_player("doubling.py", std::to_string(rounds)), steady_put});
  std::string log = run.log();
  ASSERT_FALSE(run.killed);
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(last_line(log), "!! player 0 loses by invalid output at turn " + std::to_string(rounds * 12 + 1));
  EXPECT_EQ(log.find("Exception: Native"), std::string::npos) << "a doubling move failed";
  EXPECT_LT(run.peak_kb, memory_bound_kb);

  std::vector<std::string> capped;
  for (int n = 18; n <= rounds; ++n) capped.push_back(doubled_form(n, cap) + "...");
  std::size_t capped_lines = 0;
  for (std::size_t start = 0; start < log.size();) {
    std::size_t end = log.find('\n', start);
    std::string_view line(log.data() + start, end - start);
    start = end + 1;
    if (line.size() <= cap) continue;
    ASSERT_TRUE(line.substr(0, 9) == "0={10000," || line.substr(0, 9) == "1={10000,") << line.substr(0, 40);
    ASSERT_EQ(line.back(), '}');
    std::string_view form = line.substr(9, line.size() - 10);
    EXPECT_EQ(form.size(), cap + 3);
    bool known = false;
    for (const std::string& c : capped) known = known || form == c;
    EXPECT_TRUE(known) << "a capped form that is not the start of S(X)(X): " << form.substr(0, 60);
    ++capped_lines;
  }
  EXPECT_GT(capped_lines, 10u);
  // The largest form still under the cap is printed whole.
  EXPECT_NE(log.find("0={10000," + doubled_form(17, cap) + "}\n"), std::string::npos);
  std::remove(run.log_path.c_str());
}

// K applied to the same slot in every one of 100000 turns nests its field
// 100000 levels deep; the last move releases it with put. Fields are not
// printed: the listing of such a field would run to gigabytes.
TEST(HostilePlayer, FieldNestedHundredThousandLevels) {
  RefereeRun run = run_referee({"-print-fields", "false", "match",
                                python_player("steady.py", "--last=1/put/0 1/K/0 100000"), steady_put},
                               sanitized ? 1800 : 600);
  std::string log = run.log();
  ASSERT_FALSE(run.killed);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(last_line(log), "!! draw by 256:256 after turn 100000");
  EXPECT_EQ(log.find("Exception"), std::string::npos);
  EXPECT_EQ(count_of(log, "player 0 applied card K to slot 0\n"), 99999u);
  EXPECT_EQ(count_of(log, "player 0 applied card put to slot 0\n"), 1u);
  EXPECT_LT(run.peak_kb, memory_bound_kb);
  std::remove(run.log_path.c_str());
}

}  // namespace
}  // namespace slotduel::hostile
