// Player programs as real processes: what the referee makes of a program that
// cannot start, has gone, or never reads, and what a program finds when it
// starts. The players are small shell texts; the referee is the real program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <regex>
#include <string>
#include <vector>

#include "channel/match_process.h"

namespace slotduel {
namespace {

using namespace match_testing;

const std::string idle = example("idle");

// The turn headers, echoes, failure reports and verdict: the log without the
// listings and prompts.
std::vector<std::string> events(const MatchRun& run) {
  static const std::regex event("(######|player \\d applied|Exception|!!).*");
  std::vector<std::string> result;
  for (const std::string& line : run.lines())
    if (std::regex_match(line, event)) result.push_back(line);
  return result;
}

// Waits in the shell until `path` exists.
std::string await(const std::string& path) { return "while [ ! -e " + path + " ]; do sleep 0.01; done; "; }

TEST(PlayerProcess, ProgramThatCannotStartLosesAtTurn1) {
  MatchRun first = run_slotduel({"match", "/nonexistent/player", idle});
  EXPECT_EQ(first.status, 7);
  EXPECT_EQ(first.tail(2), (std::vector<std::string>{"Exception: End_of_file",
                                                     "!! player 0 loses by invalid output at turn 1"}));

  MatchRun second = run_slotduel({"match", idle, "/nonexistent/player"});
  EXPECT_EQ(second.status, 4);
  EXPECT_EQ(second.tail(2), (std::vector<std::string>{"Exception: End_of_file",
                                                      "!! player 1 loses by invalid output at turn 1"}));
}

TEST(PlayerProcess, ProgramThatHasGoneIsReportedAndTheMatchGoesOn) {
  for (const char* non_blocking : {"true", "false"}) {
    ScratchDir dir;
    // Player 1 closes its input, leaves one move and ends; only then does
    // player 0 write its two moves.
    std::string gone = "exec 0<&-; printf '1\\nI\\n0\\n'; : >" + dir / "gone" + "; :";
    std::string player0 = await(dir / "gone") + "printf '1\\nI\\n0\\n1\\nI\\n0\\n'; cat >/dev/null; :";
    MatchRun run = run_slotduel({"-non-blocking", non_blocking, "match", player0, gone});
    EXPECT_EQ(run.status, 4) << non_blocking;
    EXPECT_EQ(events(run), (std::vector<std::string>{
                               "###### turn 1",
                               "player 0 applied card I to slot 0",
                               "Exception: Sys_error(\"Broken pipe\")",
                               "player 1 applied card I to slot 0",
                               "###### turn 2",
                               "player 0 applied card I to slot 0",
                               "Exception: Sys_error(\"Broken pipe\")",
                               "Exception: End_of_file",
                               "!! player 1 loses by invalid output at turn 2",
                           }))
        << "-non-blocking " << non_blocking;
  }
}

TEST(PlayerProcess, ProgramThatNeverReadsIsReportedAndTheMatchGoesOn) {
  // 12000 moves fill player 1's pipe and then the referee's 4096 bytes for it;
  // every later text is reported, and the match ends only with player 0's "x".
  std::string player0 = "yes \"$(printf '1\\nI\\n0')\" | head -n 36000; echo x; cat >/dev/null; :";
  MatchRun run = run_slotduel({"-print-fields", "false", "match", player0, scripted("", "deaf")});
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.last_line(), "!! player 0 loses by invalid output at turn 12001");
  std::vector<std::string> log = events(run);
  auto first_report = std::find(log.begin(), log.end(), "Exception: Sys_blocked_io");
  ASSERT_NE(first_report, log.end());
  // Reported after each of player 0's later moves, and nothing else went wrong.
  EXPECT_GT(std::count(log.begin(), log.end(), "Exception: Sys_blocked_io"), 100);
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) {
                            return l.rfind("Exception", 0) == 0 && l != "Exception: Sys_blocked_io";
                          }),
            1);
}

std::vector<std::string> pipes_in(const std::string& text) {
  static const std::regex pipe("pipe:\\[\\d+\\]");
  return {std::sregex_token_iterator(text.begin(), text.end(), pipe), std::sregex_token_iterator()};
}

// The broken-pipe signal's bit in a SigIgn mask of /proc/PID/status.
bool ignores_sigpipe(const std::string& status_line) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(status_line, m, std::regex("SigIgn:\\s*([0-9a-f]+)"))) << status_line;
  return (std::stoull(m[1].str(), nullptr, 16) >> (SIGPIPE - 1)) & 1;
}

TEST(PlayerProcess, ProgramsStartWithOnlyTheirOwnPipesAndDefaultSigpipe) {
  ScratchDir dir;
  // Each program notes its descriptors and ignored signals; player 0 ends the
  // match once player 1 has done so. The referee itself starts with the
  // broken-pipe signal ignored: the programs must not inherit that.
  // (Through a variable: a redirection could show in the shell's own list.)
  std::string player0 = "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1); echo \"$fds\" >" + dir / "fd0" +
                        "; grep SigIgn /proc/$$/status >" + dir / "sig0" + "; " + await(dir / "sig1") +
                        "echo x; :";
  std::string player1 = "fds=$(ls -l /proc/$$/fd); echo \"$fds\" >" + dir / "fd1" +
                        "; grep SigIgn /proc/$$/status >" + dir / "sig1.tmp" + "; mv " + dir / "sig1.tmp" +
                        " " + dir / "sig1" + "; cat >/dev/null; :";
  MatchRun run = run_slotduel({"match", player0, player1}, 60, true);
  EXPECT_EQ(run.status, 7);

  std::vector<std::string> own0 = pipes_in(read_file(dir / "fd0"));
  std::vector<std::string> seen1 = pipes_in(read_file(dir / "fd1"));
  ASSERT_EQ(own0.size(), 2u);
  ASSERT_GE(seen1.size(), 2u);  // its own standard input and output
  for (const std::string& pipe : own0) EXPECT_EQ(std::count(seen1.begin(), seen1.end(), pipe), 0) << pipe;

  EXPECT_FALSE(ignores_sigpipe(read_file(dir / "sig0")));
  EXPECT_FALSE(ignores_sigpipe(read_file(dir / "sig1")));
}

// The words that run the referee, and so its players, under an ordinary user
// id: root may open any process's descriptors, which would hide what the two
// tests below check. None when the tests already run as another user.
std::vector<std::string> as_ordinary_user() {
  if (geteuid() != 0) return {};
  const std::string setpriv = "/usr/bin/setpriv";
  if (access(setpriv.c_str(), X_OK) != 0) {
    ADD_FAILURE() << setpriv << " (util-linux) is needed to run the players under an ordinary user id";
    return {};
  }
  return {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// A descriptor the referee inherited (`slotduel match a b 7<file`) would be
// open in both players with one shared offset: a channel between them.
TEST(PlayerProcess, ProgramsInheritNoOtherDescriptor) {
  ScratchDir dir;
  dir.open_to_all();
  { std::ofstream(dir / "inherited") << "shared\n"; }
  // Each notes which of the descriptors 3 to 9 it has open (the shell itself
  // keeps its own copies at 10 and above).
  auto open_ones = [](const std::string& file) {
    return "for fd in 3 4 5 6 7 8 9; do [ -e /proc/$$/fd/$fd ] && echo $fd; done >" + file + "; ";
  };
  std::string player0 = open_ones(dir / "fd0") + await(dir / "fd1") + "echo x; cat >/dev/null; :";
  std::string player1 =
      open_ones(dir / "fd1.tmp") + "mv " + dir / "fd1.tmp" + " " + dir / "fd1" + "; cat >/dev/null; :";
  RunOptions options;
  options.prefix = as_ordinary_user();
  options.descriptor_7 = dir / "inherited";
  MatchRun run = run_slotduel({"match", player0, player1}, options);
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_EQ(read_file(dir / "fd0"), "");
  EXPECT_EQ(read_file(dir / "fd1"), "");
}

// A player running as the same user as the referee tries to write a junk line
// into each of the referee's pipe ends through /proc before player 0 moves:
// one of them carries player 0's moves, and the junk would lose player 0 the
// match. The referee is not dumpable, so none can be opened.
TEST(PlayerProcess, NoPlayerCanWriteIntoTheRefereesPipes) {
  ScratchDir dir;
  dir.open_to_all();
  std::string player1 = "for fd in 3 4 5 6 7 8 9; do (echo junk >/proc/$PPID/fd/$fd) 2>/dev/null && echo $fd >>" +
                        dir / "reached" + "; done; : >" + dir / "tried";
  std::string player0 = await(dir / "tried") + "printf '1\\nI\\n0\\n'; cat >/dev/null; :";
  RunOptions options;
  options.prefix = as_ordinary_user();
  MatchRun run = run_slotduel({"match", player0, player1}, options);
  EXPECT_EQ(read_file(dir / "reached"), "");
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_EQ(events(run).at(1), "player 0 applied card I to slot 0");
}

}  // namespace
}  // namespace slotduel
