// The match loop and judging with scripted in-memory players: the result,
// the log and the texts each player was sent.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frontend/match_status.h"
#include "referee/match.h"
#include "rules/board.h"
#include "support.h"

namespace slotduel {
namespace {

// Plays matches through run_match inside the test process, with lambdas in place of player
// programs. Each call of play resets the board, lets the test's setup change it, feeds both
// players from lists of lines and gathers the result, the log and the texts sent into a Played.
// The log goes to a temporary file because the match writes to a descriptor; it is read back once
// the match is over. to0 holds what player 0 was sent, that is player 1's moves, and to1 the
// reverse.
struct Played {
  MatchResult result;
  std::string log;  // the log, with the verdict line the front end prints after it
  std::string to0, to1;
  int status = -1;

  // One final line feed is dropped first, so that the search finds the one before the last line:
  // "a\nb\n" gives "b". An empty log gives an empty string.
  std::string last_line() const {
    std::string text = log;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);  // npos + 1 is 0
  }
};

// The match wrote through the descriptor, which shares its file position with f, so the rewind is
// needed to read from the start. Closing f deletes the temporary file, so f must not be used
// afterwards.
std::string contents(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// A reader that gives `lines`, then the harmless move "1", "I", "255" for
// every later turn.
LineReader scripted(std::vector<std::string> lines) {
  // The position lives in the closure, hence mutable. The harmless cycle starts right after the
  // script: with three lines, calls 3, 4 and 5 (counted from 0) give "1", "I" and "255". A script
  // must therefore stop after a whole move or with a line that ends the match, or the cycle falls
  // out of step.
  return [lines = std::move(lines), next = std::size_t{0}](ReadBudget&) mutable {
    static const char* const harmless[] = {"1", "I", "255"};
    std::size_t i = next++;
    return i < lines.size() ? lines[i] : std::string(harmless[(i - lines.size()) % 3]);
  };
}

// The writer keeps a reference, so the string has to outlive it. In play the strings belong to
// played, which lives until after run_match returns.
Writer to_text(std::string& text) {
  return [&text](std::string_view sent) { text += sent; };
}

class MatchJudge : public FreshGame {
 protected:
  MatchObserver nobody;

  Played play(const std::function<void()>& setup, std::vector<std::string> lines0, std::vector<std::string> lines1,
               bool silent = false) {
    return play(setup, std::move(lines0), std::move(lines1), silent, nobody);
  }
  Played play(const std::function<void()>& setup, std::vector<std::string> lines0, std::vector<std::string> lines1,
              bool silent, MatchObserver& observer) {
    std::FILE* log = std::tmpfile();
    OutStream out{};
    out.fd = fileno(log);
    // The reset comes first, so that one test can play several matches in turn, and setup comes
    // last, so that its changes are not overwritten.
    reset_board();
    settings.print_fields = false;
    settings.silent = silent;
    setup();
    Played played;
    played.result = run_match(game, settings, out, {scripted(std::move(lines0)), to_text(played.to0)},
                              {scripted(std::move(lines1)), to_text(played.to1)}, observer);
    played.status = match_status(played.result);
    // contents closes the log, so it can be called only once and only after the match.
    played.log = contents(log) + verdict_line(played.result);
    return played;
  }
  // The slot to itself is not included: 0 and 256 cover a whole side.
  void set_vitality(int p, int from, int to, int vitality) {
    for (int i = from; i < to; ++i) board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)].vitality = vitality;
  }
};

// A draw has winner -1. The setups capture the fixture, so they can run only while the test does.
struct Judging {
  const char* name;
  std::function<void()> setup;
  bool final;  // played to the last turn, silently
  int status;
  std::string verdict;
  MatchEnd end;
  int winner;
};

TEST_F(MatchJudge, VerdictsAndExitStatuses) {
  const std::vector<Judging> table = {
      {"player 1 has no live slot", [this] { set_vitality(1, 0, 256, 0); }, false, 3,
       "!! player 0 wins by 256:0 after turn 1", MatchEnd::no_live_slot, 0},
      {"zombies are not live", [this] { set_vitality(1, 0, 256, -1); }, false, 3,
       "!! player 0 wins by 256:0 after turn 1", MatchEnd::no_live_slot, 0},
      {"player 0 has no live slot, its count first", [this] { set_vitality(0, 0, 256, 0); }, false, 6,
       "!! player 1 wins by 0:256 after turn 1", MatchEnd::no_live_slot, 1},
      {"neither has a live slot",
       [this] {
         // A draw by 0:0 comes at once, without playing on to the last turn.
         set_vitality(0, 0, 256, 0);
         set_vitality(1, 0, 256, 0);
       },
       false, 1, "!! draw by 0:0 after turn 1", MatchEnd::draw, -1},
      {"equal at the end",
       [this] {
         // Slots 0 to 55 die on both sides, which leaves 256 - 56 = 200 each. Slot 255, the target
         // of the harmless moves, stays alive.
         set_vitality(0, 0, 56, 0);
         set_vitality(1, 0, 56, 0);
       },
       true, 1, "!! draw by 200:200 after turn 100000", MatchEnd::draw, -1},
      {"player 0 ahead at the end",
       [this] {
         // This leaves 256 - 55 = 201 live slots against 200, so one slot decides.
         set_vitality(0, 0, 55, 0);
         set_vitality(1, 0, 56, 0);
       },
       true, 2, "!! player 0 wins by 201:200 after turn 100000", MatchEnd::more_live_slots, 0},
      {"player 1 ahead at the end",
       [this] {
         set_vitality(0, 0, 56, 0);
         set_vitality(1, 0, 55, 0);
       },
       true, 5, "!! player 1 wins by 200:201 after turn 100000", MatchEnd::more_live_slots, 1},
  };
  for (const Judging& j : table) {
    // With empty scripts both players repeat the harmless move, so the setup alone decides the
    // result.
    Played played = play(j.setup, {}, {}, j.final);
    EXPECT_EQ(played.status, j.status) << j.name;
    EXPECT_EQ(played.result.end, j.end) << j.name;
    EXPECT_EQ(played.result.winner, j.winner) << j.name;
    EXPECT_EQ(played.last_line(), j.verdict) << j.name;
    if (j.final) {
      EXPECT_EQ(played.log, j.verdict + "\n") << j.name;
    }
  }
}

TEST_F(MatchJudge, MoveThatEndsTheMatchIsDeliveredFirst) {
  // Player 0 (200 live slots) takes player 1's last live slot in turn 37 with
  // dec(255), which hits the opponent's slot 0.
  std::vector<std::string> lines0;
  // These 36 moves go to slot 255, so the number in slot 200 is untouched until turn 37.
  for (int k = 1; k < 37; ++k) lines0.insert(lines0.end(), {"1", "I", "255"});
  lines0.insert(lines0.end(), {"1", "dec", "200"});
  Played played = play(
      [this] {
        set_vitality(0, 0, 56, 0);
        board[0][200].field = make_number(255);
        // The order matters: the whole side is killed first, then slot 0 gets the vitality of 1
        // that a single dec takes away.
        set_vitality(1, 0, 256, 0);
        board[1][0].vitality = 1;
      },
      lines0, {});
  EXPECT_EQ(played.status, 3);
  EXPECT_EQ(played.last_line(), "!! player 0 wins by 200:0 after turn 37");
  const std::string last = "1\ndec\n200\n";
  ASSERT_GE(played.to1.size(), last.size());
  EXPECT_EQ(played.to1.substr(played.to1.size() - last.size()), last);
  // Player 1 moved 36 times: not in turn 37.
  std::string moves36;
  // Player 1's moves go to its dead slot 255, yet each one is still sent to player 0.
  for (int k = 1; k < 37; ++k) moves36 += "1\nI\n255\n";
  EXPECT_EQ(played.to0, moves36);
}

TEST_F(MatchJudge, MoveOnADeadSlotIsPassedOnAndTheMatchGoesOn) {
  // A move that fails in the rules is not invalid output: the slot is reset to I, player 1 still
  // gets the move, and only the x in turn 2 loses the match.
  Played played = play([this] { board[0][5].vitality = 0; }, {"1", "I", "5", "x"}, {});
  EXPECT_EQ(played.to1, "1\nI\n5\n");
  EXPECT_NE(played.log.find("player 0 applied card I to slot 5\nException: Native.Error\nslot 5 reset to I\n"
                            "*** player 1's turn"),
            std::string::npos)
      << played.log;
  EXPECT_EQ(played.status, 7);
  EXPECT_EQ(played.last_line(), "!! player 0 loses by invalid output at turn 2");
}

TEST_F(MatchJudge, InvalidOutputEndsTheMatchAndIsNotPassedOn) {
  Played first = play([this] {}, {"3"}, {});
  EXPECT_EQ(first.status, 7);
  EXPECT_EQ(first.last_line(), "!! player 0 loses by invalid output at turn 1");
  EXPECT_EQ(first.to1, "");

  // Player 0 moves again in turn 2 before the x is read, so player 1 has been sent two moves but
  // player 0 only one.
  Played second = play([this] {}, {}, {"2", "0x7", "zero", "x"});
  EXPECT_EQ(second.status, 4);
  EXPECT_EQ(second.last_line(), "!! player 1 loses by invalid output at turn 2");
  EXPECT_EQ(second.to0, "2\n7\nzero\n");  // slot numbers travel in plain decimal
  EXPECT_EQ(second.to1, "1\nI\n255\n1\nI\n255\n");
}

// The observer hears of each move just before it is read and gets its
// outcome at the end of the turn, the invalid one included.
TEST_F(MatchJudge, ObserverHearsEachMoveInOrder) {
  struct Heard : MatchObserver {
    std::vector<std::string> events;
    void before_move(int k, int p) override { events.push_back(std::to_string(k) + ": " + std::to_string(p) + " moves"); }
    void after_move(int k, const TurnOutcome& outcome) override {
      // The failure is read only when there is no move.
      std::string what = outcome.move ? move_text(*outcome.move) : "no move: " + failure_text(*outcome.failure);
      events.push_back(std::to_string(k) + ": " + std::to_string(outcome.player) + " " + what);
    }
  } heard;
  // The 7 is read as the kind of player 1's second move. The match is silent, so the events cannot
  // depend on the log being printed.
  Played played = play([] {}, {"2", "0", "zero"}, {"1", "K", "0x0", "7"}, true, heard);
  EXPECT_EQ(played.result.end, MatchEnd::invalid_output);
  EXPECT_EQ(played.result.winner, 0);
  EXPECT_EQ(played.result.turn, 2);
  EXPECT_EQ(heard.events, (std::vector<std::string>{
                              "1: 0 moves", "1: 0 2\n0\nzero\n", "1: 1 moves", "1: 1 1\nK\n0\n",
                              "2: 0 moves", "2: 0 1\nI\n255\n", "2: 1 moves",
                              "2: 1 no move: Failure(\"please specify 1 or 2\")"}));
}

TEST_F(MatchJudge, LogOfOneTurn) {
  Played played = play([this] {}, {"2", "0", "zero"}, {"1", "K", "0x0", "x"});
  // Kind 2 asks for the slot before the card, kind 1 for the card before the slot. With fields not
  // printed, slot 0 is still omitted in turn 2, although each player has applied a card to its
  // own, because its vitality is still 10000.
  EXPECT_EQ(played.log,
            "###### turn 1\n"
            "*** player 0's turn, with slots:\n"
            "(slots {10000,_} are omitted)\n"
            "(1) apply card to slot, or (2) apply slot to card?\n"
            "slot no?\n"
            "card name?\n"
            "player 0 applied slot 0 to card zero\n"
            "*** player 1's turn, with slots:\n"
            "(slots {10000,_} are omitted)\n"
            "(1) apply card to slot, or (2) apply slot to card?\n"
            "card name?\n"
            "slot no?\n"
            "player 1 applied card K to slot 0\n"
            "###### turn 2\n"
            "*** player 0's turn, with slots:\n"
            "(slots {10000,_} are omitted)\n"
            "(1) apply card to slot, or (2) apply slot to card?\n"
            "card name?\n"
            "slot no?\n"
            "player 0 applied card I to slot 255\n"
            "*** player 1's turn, with slots:\n"
            "(slots {10000,_} are omitted)\n"
            "(1) apply card to slot, or (2) apply slot to card?\n"
            "Exception: Failure(\"int_of_string\")\n"
            "!! player 1 loses by invalid output at turn 2\n");
  EXPECT_EQ(played.to1, "2\n0\nzero\n1\nI\n255\n");
  EXPECT_EQ(played.to0, "1\nK\n0\n");
}

}  // namespace
}  // namespace slotduel
