/*
 * Checks a recorded game by playing it again: check_replay reads the stream line by line, and a
 * Replayer feeds the recorded moves to the game rules, builds the line each step should have
 * produced and compares it with the recorded one. The Replayer carries the game, the clock and the
 * board-due flag from line to line, so the lines must come in order, header first and nothing
 * after the end line. The first mismatch is thrown as a Difference, which check_replay turns into
 * a result with a position and a reason.
 */
#include "arena/replay/replay_check.h"

#include <optional>

#include "arena/base/bounded_json.h"
#include "arena/replay/replay_lines.h"
#include "rules/cards.h"
#include "rules/match_clock.h"

namespace slotarena {
namespace {

using namespace slotduel;

// Raised at the first difference; caught once in check_replay.
struct Difference {
  std::string text;
};

// Null stands for an absent value throughout these comparisons, hence "nothing".
std::string shown(const ReplayJson& j) { return j.is_null() ? "nothing" : j.dump(); }

const char* key_meaning(const std::string& key) {
  if (key == "m") return "the move";
  if (key == "z") return "the zombie phase's changes";
  if (key == "ze") return "the zombie phase's failures";
  if (key == "c") return "the move's changes";
  if (key == "e") return "the failure";
  if (key == "t" || key == "p") return "the turn";
  return "an unknown key";
}

// Gives null for a missing key, so callers can compare without testing first; a missing key and an
// explicit null therefore count as equal.
ReplayJson member(const ReplayJson& j, const std::string& key) { return j.contains(key) ? j.at(key) : ReplayJson(); }

// The first entry in which two lists differ, as "recorded X, replayed Y".
std::string list_difference(const ReplayJson& recorded, const ReplayJson& replayed) {
  if (!recorded.is_array() || !replayed.is_array())
    return "recorded " + shown(recorded) + ", replayed " + shown(replayed);
  // Runs to the longer length, so an entry that only one list has is reported against "nothing".
  std::size_t n = std::max(recorded.size(), replayed.size());
  for (std::size_t i = 0; i < n; ++i) {
    ReplayJson a = i < recorded.size() ? recorded[i] : ReplayJson();
    ReplayJson b = i < replayed.size() ? replayed[i] : ReplayJson();
    if (a != b) return "recorded " + shown(a) + ", replayed " + shown(b);
  }
  return "equal";
}

// Compares a recorded move line with the replayed one; the wall time is the
// only thing a replay cannot confirm.
void compare_move(const ReplayJson& recorded, const ReplayJson& replayed) {
  // Walks the keys of both lines, because a key found only in the replayed line would be missed by
  // walking the recorded one alone.
  for (const auto* line : {&recorded, &replayed}) {
    for (const auto& [key, value] : line->items()) {
      if (key == "ms") continue;
      ReplayJson a = member(recorded, key), b = member(replayed, key);
      if (a != b) throw Difference{std::string(key_meaning(key)) + " differs: " + list_difference(a, b)};
    }
  }
}

// Follows key, side and slot down the board and gives null as soon as a level is absent or too
// short, so a malformed recorded board yields a difference instead of an out-of-range access.
ReplayJson entry(const ReplayJson& board, const char* key, int side, int slot) {
  const ReplayJson* j = board.contains(key) ? &board.at(key) : nullptr;
  for (int i : {side, slot}) {
    if (j == nullptr || !j->is_array() || j->size() <= static_cast<std::size_t>(i)) return ReplayJson();
    j = &(*j)[static_cast<std::size_t>(i)];
  }
  return *j;
}

void compare_board(const ReplayJson& recorded, const ReplayJson& replayed) {
  // Equality of the whole line decides; the loops below only find the slot to name in the message.
  if (recorded == replayed) return;
  for (const char* key : {"v", "f"}) {
    for (int side = 0; side < 2; ++side) {
      for (int slot = 0; slot < slot_count; ++slot) {
        ReplayJson a = entry(recorded, key, side, slot), b = entry(replayed, key, side, slot);
        if (a != b)
          throw Difference{"the board line's " + std::string(key[0] == 'v' ? "vitality" : "field") + " of player " +
                           std::to_string(side) + " slot " + std::to_string(slot) + " differs: recorded " + shown(a) +
                           ", replayed " + shown(b)};
      }
    }
  }
  // Reached when the slots all agree but something else does not, such as an extra key or an
  // overlong list.
  throw Difference{"the board line differs in form: " + recorded.dump().substr(0, 200)};
}

void compare_end(const ReplayJson& recorded, const ReplayJson& replayed) {
  const ReplayJson& a = recorded.at("end");
  const ReplayJson& b = replayed.at("end");
  if (a == b) return;
  // These keys are tried one by one so that the message can name the one that differs; whatever is
  // left is a difference in other keys.
  for (const char* key : {"verdict", "status", "turn", "slots"})
    if (member(a, key) != member(b, key))
      throw Difference{std::string("the end's ") + key + " differs: recorded " + shown(member(a, key)) +
                       ", replayed " + shown(member(b, key))};
  throw Difference{"the end line has keys the game does not make: " + a.dump().substr(0, 200)};
}

// Turns a recorded [kind, card, slot] into a Move, with the card given by name. Shape, card name
// and validity are all checked before the move reaches play_turn, and each failure becomes a
// Difference.
Move read_recorded_move(const ReplayJson& m) {
  if (!m.is_array() || m.size() != 3 || !m[0].is_number_integer() || !m[1].is_string() || !m[2].is_number_integer())
    throw Difference{"the move is not [kind, card, slot]: " + shown(m)};
  // The card stays 0 until the name is looked up below.
  Move move{json_integer_value<int>(m[0], "the move's kind"), 0, json_integer_value<int>(m[2], "the move's slot")};
  try {
    move.card = find_card(m[1].get<std::string>());
  } catch (const Failure&) {
    throw Difference{"the move names no card: " + shown(m)};
  }
  if (!is_valid(move)) throw Difference{"the move is not a valid move: " + shown(m)};
  return move;
}

// Plays the replay line by line; the position (turn, player) is where the
// next move belongs.
class Replayer {
 public:
  Replayer() : shadow_(game_) {}

  void header(const ReplayJson& line) {
    if (!line.is_object() || member(line, "format") != kReplayFormat)
      throw Difference{"the first line is no replay header"};
    if (member(line, "version") != kReplayVersion)
      throw Difference{"the replay's version is " + shown(member(line, "version")) + ", not " +
                       std::to_string(kReplayVersion)};
    header_ = line;
  }

  // Sends a line to its handler. Moves go first and make their own board check, so the test below
  // sees only board lines, end lines and unknown ones.
  void line(const ReplayJson& line) {
    if (ended_) throw Difference{"a line follows the end line"};
    if (line.contains("t")) return move(line);
    // One comparison catches both errors: a board that is due but absent, and a board that is
    // present but not due.
    if (board_due_ != line.contains("board"))
      throw Difference{board_due_ ? "the board line after turn " + std::to_string(turn() - 1) + " is missing"
                                  : "a board line stands where none belongs"};
    if (line.contains("board")) return board(line);
    if (line.contains("end")) return end(line);
    throw Difference{"a line that is no replay line: " + line.dump().substr(0, 200)};
  }

  // What is wrong with a replay that ends here.
  std::string unfinished() const {
    return "the replay was cut short: no end line (the game went on at turn " + std::to_string(turn()) +
           " player " + std::to_string(player()) + ")";
  }

  bool ended() const { return ended_; }
  // Where the next line belongs: the move on hand while the game goes on;
  // after the deciding move, the place a further move would have had.
  int turn() const { return clock_.turn() + (clock_.decided() && clock_.player() == 1 ? 1 : 0); }
  // A game decided by player 1 in turn 7 gives turn 8 player 0; one decided by player 0 in turn 7
  // gives turn 7 player 1.
  int player() const { return clock_.decided() ? 1 - clock_.player() : clock_.player(); }
  std::int64_t moves() const { return moves_; }
  int boards() const { return boards_; }
  const ReplayJson& header_line() const { return header_; }
  std::string verdict() const { return verdict_; }

 private:
  void move(const ReplayJson& line) {
    if (board_due_) throw Difference{"the board line after turn " + std::to_string(turn() - 1) + " is missing"};
    if (clock_.decided()) throw Difference{"a move follows the move that ended the game"};
    // Copied before the clock advances, because the move line and board_due below need the turn
    // just played, not the next one.
    const int turn = clock_.turn(), player = clock_.player();
    if (member(line, "t") != turn || member(line, "p") != player)
      throw Difference{"the next recorded move is turn " + shown(member(line, "t")) + " player " +
                       shown(member(line, "p")) + " (a move is missing or out of order)"};
    const ReplayJson m = member(line, "m");
    TurnOutcome outcome;
    if (m.is_null()) {
      // No move could be read: the zombie phase ran, and the read's failure
      // is the player's, which no replay can reproduce.
      outcome.player = player;
      run_zombie_phase(game_, player, outcome);
      ReplayJson replayed = move_line(turn, outcome, shadow_);
      // The recorded failure is copied into the replayed line so that it compares equal; the
      // zombie phase's results are still checked.
      if (line.contains("e")) replayed["e"] = line.at("e");
      compare_move(line, replayed);
      // Ends the game on the clock, so that a further move is refused and an end line is accepted.
      clock_.end_by_invalid_output(game_);
    } else {
      outcome = play_turn(game_, player, read_recorded_move(m));
      compare_move(line, move_line(turn, outcome, shadow_));
      clock_.advance(game_);
    }
    ++moves_;
    board_due_ = board_due(turn, player);
  }

  void board(const ReplayJson& line) {
    // The clock has already moved past the finished turn, so the board belongs to turn() - 1.
    compare_board(line, board_line(turn() - 1, game_));
    board_due_ = false;
    ++boards_;
  }

  void end(const ReplayJson& line) {
    if (!clock_.decided()) throw Difference{"the replay ends with a verdict, but the game goes on"};
    // The end line is rebuilt from the clock's own result, so the verdict kept below is the
    // replayed one.
    ReplayJson replayed = end_line(*clock_.result());
    compare_end(line, replayed);
    verdict_ = replayed["end"]["verdict"].get<std::string>();
    ended_ = true;
  }

  // Must stay declared before shadow_, which is constructed from it; members are initialised in
  // declaration order.
  Game game_;
  FieldShadow shadow_;
  ReplayJson header_;
  MatchClock clock_;
  std::int64_t moves_ = 0;
  int boards_ = 0;
  bool board_due_ = false;
  bool ended_ = false;
  std::string verdict_;
};

}  // namespace

ReplayCheck check_replay(std::istream& in) {
  Replayer replayer;
  ReplayCheck check;
  std::string text;
  std::int64_t number = 0;
  // Besides building the message prefix, this stores the position in check, so the failure path
  // needs no separate assignment.
  auto where = [&](bool header) {
    check.turn = header ? 0 : replayer.turn();
    check.player = replayer.player();
    return header ? std::string("the header: ")
                  : "turn " + std::to_string(replayer.turn()) + " player " + std::to_string(replayer.player()) +
                        " (line " + std::to_string(number) + "): ";
  };
  try {
    while (std::getline(in, text)) {
      ++number;
      try {
        // getline reaches the end of the file while reading a line only when the line feed is
        // missing; after a complete last line, the end shows up on the next call, which fails and
        // leaves the loop.
        if (in.eof()) throw Difference{"the last line is torn (it has no line feed)"};
        ParsedJson parsed = parse_bounded_json(text);
        if (!parsed.value) throw Difference{"the line is not JSON (" + parsed.error + ")"};
        const ReplayJson& line = *parsed.value;
        if (number == 1) {
          replayer.header(line);
        } else {
          if (!line.is_object()) throw Difference{"the line is not a JSON object"};
          replayer.line(line);
        }
      } catch (const ReplayJson::exception& e) {
        // Rethrown as a Difference so that the outer handler reports it with a position, like any
        // other mismatch.
        throw Difference{std::string("a value of the wrong type: ") + e.what()};
      }
    }
    if (number == 0) throw Difference{"the replay is empty"};
    // Running out of lines is no success by itself: only an accepted end line completes a replay.
    if (!replayer.ended()) throw Difference{replayer.unfinished()};
  } catch (const Difference& d) {
    check.moves = replayer.moves();
    // An empty stream leaves number at 0 and is reported as a header problem, with turn 0.
    check.text = where(number <= 1) + d.text;
    return check;
  }
  const ReplayJson& h = replayer.header_line();
  check.good = true;
  check.moves = replayer.moves();
  check.turn = replayer.turn();
  std::string players = h.contains("players") ? member(h, "players").dump() : "[]";
  check.text = "good: game " + shown(member(h, "game")) + " " + players + ", " + std::to_string(replayer.moves()) +
               " moves and " + std::to_string(replayer.boards()) + " boards replayed as recorded; " +
               replayer.verdict();
  return check;
}

}  // namespace slotarena
