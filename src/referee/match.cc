#include "referee/match.h"

#include "channel/out_stream.h"
#include "common/format.h"
#include "rules/board.h"

namespace slotduel {
namespace {

// Verdict lines are printed whatever the silent setting says, and go out with
// the exit flush.
[[noreturn]] void verdict(int status, std::string_view format, int l0, int l1, int k) {
  format_to(standard_error(), format, l0, l1, k);
  exit_program(status);
}

[[noreturn]] void invalid_output(int p, int k) {
  format_to(standard_error(), "!! player %d loses by invalid output at turn %d\n", p, k);
  exit_program(p == 0 ? 7 : 4);
}

}  // namespace

int life(int p) {
  int count = 0;
  for (const Slot& s : board[static_cast<std::size_t>(p)]) count += s.vitality > 0;
  return count;
}

namespace {

bool has_live_slot(int p) {
  for (const Slot& s : board[static_cast<std::size_t>(p)])
    if (s.vitality > 0) return true;
  return false;
}

}  // namespace

void judge(bool final, int k) {
  // Before the end only a count of 0 decides anything, and a live slot on
  // each side is usually found at once: the full counts, 200000 times over in
  // a long match, are needed only for a verdict.
  if (!final && has_live_slot(0) && has_live_slot(1)) return;
  int l0 = life(0), l1 = life(1);
  if ((final && l0 == l1) || (l0 == 0 && l1 == 0)) verdict(1, "!! draw by %d:%d after turn %d\n", l0, l1, k);
  if ((final && l0 < l1) || l0 == 0)
    verdict(final ? 5 : 6, "!! player 1 wins by %d:%d after turn %d\n", l0, l1, k);
  if ((final && l0 > l1) || l1 == 0)
    verdict(final ? 2 : 3, "!! player 0 wins by %d:%d after turn %d\n", l0, l1, k);
}

void run_match(const LineReader& read0, const Writer& write0, const LineReader& read1, const Writer& write1) {
  OutStream& log = standard_error();
  for (int k = 1; k <= max_turns; ++k) {
    efprintf(log, "###### turn %d\n", k);
    std::string move = turn(0, read0, log);
    if (move == no_move) invalid_output(0, k);
    write1(move);
    judge(false, k);
    move = turn(1, read1, log);
    if (move == no_move) invalid_output(1, k);
    write0(move);
    judge(false, k);
  }
  judge(true, max_turns);
  exit_program(1);  // judge always ends a final judging; never reached
}

}  // namespace slotduel
