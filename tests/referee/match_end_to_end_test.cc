// Whole matches on the real program, with scripted and example players: how a
// match ends (every exit status), what invalid output looks like in the log,
// and what the players receive.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "channel/match_process.h"

namespace slotduel {
namespace {

using namespace match_testing;

// Each test starts the referee program with two player commands and judges the match from outside:
// by the exit status, the text on standard error and, where a player records its input, the file
// it leaves. Scripted players write fixed text and then follow a second argument, such as exiting
// or recording; the example programs play by themselves. The cases of invalid output run once for
// each side, since the status differs: 7 when player 0 fails, 4 when player 1 does. The other
// endings are matched against patterns, because some leave the turn number open.
const std::string idle = example("idle");

struct InvalidOutputCase {
  const char* name;
  std::string lines;      // what the player writes
  std::string after;      // then: "" waits for the end of its input, "exit"
  std::string exception;  // the failure the turn reports
};

// Test listings show the case by its name instead of a byte dump.
void PrintTo(const InvalidOutputCase& c, std::ostream* out) { *out << c.name; }

// The doubled backslash leaves \n as two characters in the C++ string, to be expanded on the
// player's side. The two long lines mark the limit: 4095 bytes and a line feed still make a line,
// which then fails as a number, while 4096 bytes are refused without a line feed. Both slot cases
// are well-formed numbers outside 0 to 255, so they fail with a different exception from a
// malformed number.
const std::vector<InvalidOutputCase> invalid_outputs = {
    {"end_of_output", "", "exit", "Exception: End_of_file"},
    {"unterminated_last_line", "1\\nI\\n0", "exit", "Exception: Failure(\"input line too long\")"},
    {"line_of_4096_bytes", "%4096s", "", "Exception: Failure(\"input line too long\")"},
    {"line_of_4095_bytes_is_read", "%4095s\\n", "", "Exception: Failure(\"int_of_string\")"},
    {"kind_3", "3\\n", "", "Exception: Failure(\"please specify 1 or 2\")"},
    {"kind_not_a_number", "one\\n", "", "Exception: Failure(\"int_of_string\")"},
    {"unknown_card", "1\\nZero\\n0\\n", "", "Exception: Failure(\"unknown card: Zero\")"},
    {"slot_256", "1\\nI\\n256\\n", "", "Exception: Invalid_argument(\"index out of bounds\")"},
    {"slot_minus_1", "2\\n-1\\nI\\n", "", "Exception: Invalid_argument(\"index out of bounds\")"},
};

class MatchInvalidOutput : public ::testing::TestWithParam<InvalidOutputCase> {};

// Player 1 only records here. Its file must stay empty even where the bad line comes third, as in
// slot_256, whose "1" and "I" were fine: a move is passed on whole or not at all.
TEST_P(MatchInvalidOutput, OfPlayer0LosesAtOnceAndIsNotPassedOn) {
  ScratchDir dir;
  MatchRun run = run_slotduel(
      {"match", scripted(GetParam().lines, GetParam().after), scripted("", "record " + dir / "to1")});
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.tail(2), (std::vector<std::string>{GetParam().exception,
                                                   "!! player 0 loses by invalid output at turn 1"}));
  // The recorder finishes its file by itself, so the end of the referee does not mean that the
  // text is complete; the .done file does.
  ASSERT_TRUE(wait_for_file(dir / "to1.done"));
  EXPECT_EQ(read_file(dir / "to1"), "");
}

// The idle player 0 has already moved when player 1 fails, yet the turn number is still 1, as one
// turn holds a move of each player.
TEST_P(MatchInvalidOutput, OfPlayer1LosesAtOnce) {
  MatchRun run =
      run_slotduel({"-print-fields", "false", "match", idle, scripted(GetParam().lines, GetParam().after)});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.tail(2), (std::vector<std::string>{GetParam().exception,
                                                   "!! player 1 loses by invalid output at turn 1"}));
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// a new entry in the table needs a name of that form.
INSTANTIATE_TEST_SUITE_P(Kinds, MatchInvalidOutput, ::testing::ValuesIn(invalid_outputs),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MatchEndToEnd, FirstTurnOfAnInvalidMoveIsLoggedWhole) {
  MatchRun run = run_slotduel({"match", scripted("3\\n"), idle});
  EXPECT_EQ(run.status, 7);
  // The whole log is compared, so it also shows what is absent: the refused kind stops the turn
  // before any card or slot prompt.
  EXPECT_EQ(run.lines(), (std::vector<std::string>{
                             "Vantorel version $Date:: 2011-06-17 18:39:42 +0900#$",
                             "###### turn 1",
                             "*** player 0's turn, with slots:",
                             "(slots {10000,I} are omitted)",
                             "(1) apply card to slot, or (2) apply slot to card?",
                             "Exception: Failure(\"please specify 1 or 2\")",
                             "!! player 0 loses by invalid output at turn 1",
                         }));
}

// The move 1, I, 0 fills turn 1, and the x is read as the kind in turn 2. Standard error must hold
// the verdict alone, without even the version line or the exception.
TEST(MatchEndToEnd, SilentPrintsOnlyTheVerdict) {
  MatchRun run = run_slotduel({"-silent", "true", "match", scripted("1\\nI\\n0\\nx\\n"), idle});
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.err, "!! player 0 loses by invalid output at turn 2\n");
}

TEST(MatchEndToEnd, BlockingReaderTakesAnUnterminatedLastLine) {
  // The move "1 I 0" without its last line feed counts; the next read ends.
  MatchRun run = run_slotduel({"-non-blocking", "false", "match", scripted("1\\nI\\n0", "exit"), idle});
  // Under the default reader the same text fails in turn 1 (unterminated_last_line above). Here
  // the failure moves to turn 2.
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.tail(2), (std::vector<std::string>{"Exception: End_of_file",
                                                   "!! player 0 loses by invalid output at turn 2"}));
}

TEST(MatchEndToEnd, LinesWrittenAheadBecomeTheNextMoves) {
  // Player 1 writes both its moves before it has read anything; slot numbers
  // reach player 0 in plain decimal.
  ScratchDir dir;
  // Player 0's two whole moves keep the match going until both of player 1's are used. Its 3 then
  // ends the match in turn 3, before a third move of player 1 is needed.
  MatchRun run = run_slotduel({"-print-fields", "false", "match",
                               scripted("1\\nI\\n0\\n1\\nI\\n0\\n3\\n", "record " + dir / "to0"),
                               scripted("2\\n007\\nzero\\n1\\nsucc\\n0x7\\n")});
  EXPECT_EQ(run.status, 7);
  std::vector<std::string> moves;
  // A search that may start only at position 0 is a test for the beginning of the line.
  for (const std::string& line : run.lines())
    if (line.rfind("player 1 applied", 0) == 0) moves.push_back(line);
  EXPECT_EQ(moves, (std::vector<std::string>{"player 1 applied slot 7 to card zero",
                                             "player 1 applied card succ to slot 7"}));
  ASSERT_TRUE(wait_for_file(dir / "to0.done"));
  EXPECT_EQ(read_file(dir / "to0"), "2\n7\nzero\n1\nsucc\n7\n");
}

// The move text of the last echo line in the log.
std::string last_move_text(const MatchRun& run, int p) {
  std::smatch m;
  const std::regex card_to_slot("player " + std::to_string(p) + " applied card (\\S+) to slot (\\d+)");
  const std::regex slot_to_card("player " + std::to_string(p) + " applied slot (\\d+) to card (\\S+)");
  // Each match overwrites the text, so the last move stays, and a log without a move of player p
  // gives an empty string. The result has the form in which the opponent receives a move: "player
  // 0 applied slot 7 to card zero" becomes "2\n7\nzero\n".
  std::string text;
  for (const std::string& line : run.lines()) {
    if (std::regex_match(line, m, card_to_slot)) text = "1\n" + m[1].str() + "\n" + m[2].str() + "\n";
    if (std::regex_match(line, m, slot_to_card)) text = "2\n" + m[1].str() + "\n" + m[2].str() + "\n";
  }
  return text;
}

TEST(MatchEndToEnd, WinnerKillsIdleAndTheLastMoveIsStillDelivered) {
  ScratchDir dir;
  MatchRun run = run_slotduel(
      {"-print-fields", "false", "match", example("winner"), scripted("", "record " + dir / "to1")});
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(std::regex_match(run.last_line(), std::regex("!! player 0 wins by 256:0 after turn \\d+")))
      << run.last_line();
  ASSERT_TRUE(wait_for_file(dir / "to1.done"));
  std::string received = read_file(dir / "to1");
  std::string last = last_move_text(run, 0);
  ASSERT_FALSE(last.empty());
  // With a shorter received text the unsigned subtraction below would wrap round and substr would
  // throw.
  ASSERT_GE(received.size(), last.size());
  EXPECT_EQ(received.substr(received.size() - last.size()), last);
}

// The name appears only in failure messages, so unlike the names of the invalid outputs it may
// contain spaces.
struct Ending {
  const char* name;
  std::vector<std::string> words;
  int status;
  std::string verdict;  // a pattern for the whole of standard error
};

// Every end of a match but invalid output (above). Statuses 1, 2 and 5 take
// all 100000 turns: fast compiled or scripted players, and -silent true.
TEST(MatchEndToEnd, EveryEnding) {
  // One script serves either side. It is expected to cost its player a single slot, 255 against
  // 256, which decides the match on the count after the last turn.
  const std::string own_slot_killer = scripted("@" + fixture("kill_own_slot_0.txt"), "idle");
  const std::vector<Ending> endings = {
      {"draw after the last turn", {"match", idle, idle}, 1, "!! draw by 256:256 after turn 100000\n"},
      {"player 0 ahead after the last turn",
       {"match", idle, own_slot_killer},
       2,
       "!! player 0 wins by 256:255 after turn 100000\n"},
      {"player 1 without live slots",
       {"match", example("winner"), idle},
       3,
       "!! player 0 wins by 256:0 after turn \\d+\n"},
      {"player 1 ahead after the last turn",
       {"match", own_slot_killer, idle},
       5,
       "!! player 1 wins by 255:256 after turn 100000\n"},
      {"player 0 without live slots",
       {"match", idle, example("winner")},
       6,
       "!! player 1 wins by 0:256 after turn \\d+\n"},
  };
  for (const Ending& e : endings) {
    // Silence leaves the verdict as the only output, so regex_match can compare all of standard
    // error, line feed included.
    std::vector<std::string> words{"-silent", "true"};
    words.insert(words.end(), e.words.begin(), e.words.end());
    MatchRun run = run_slotduel(words);
    EXPECT_EQ(run.status, e.status) << e.name;
    EXPECT_TRUE(std::regex_match(run.err, std::regex(e.verdict))) << e.name << ": " << run.err;
  }
}

TEST(MatchEndToEnd, ExamplePlayersPlayWholeMatches) {
  // The random player gives no invalid output in hundreds of turns; the
  // Python example plays the protocol from either side.
  const std::string random = example("random");
  const std::string python = "python3 " + example("protocol.py");
  struct Pairing {
    std::string prog1, prog2;
    std::string verdict;
  };
  // A loss by invalid output has a verdict in other words, so these patterns also show that the
  // players kept to the protocol until the match was decided.
  for (const Pairing& p : std::vector<Pairing>{
           {random + " 42", example("winner"), "!! player 1 wins by 0:256 after turn \\d+\n"},
           {python, example("winner"), "!! player 1 wins by 0:256 after turn \\d+\n"},
           {example("winner"), python, "!! player 0 wins by 256:0 after turn \\d+\n"},
       }) {
    MatchRun run = run_slotduel({"-silent", "true", "match", p.prog1, p.prog2});
    EXPECT_TRUE(std::regex_match(run.err, std::regex(p.verdict)))
        << p.prog1 << " vs " << p.prog2 << ": " << run.err;
  }
}

}  // namespace
}  // namespace slotduel
