#include "referee/console.h"

#include <initializer_list>

#include "channel/log.h"
#include "common/failure.h"
#include "referee/turn.h"

namespace slotduel {
namespace {

// The console reader, noting when the input has ended: a turn that met the
// end prints its failure and passes like any failed read, and then the loop
// stops instead of failing the same way for ever. A read error of the system
// (a closed descriptor 0, a directory as input) ends the input as well: every
// later read would fail the same way.
struct ConsoleInput {
  InStream& in;
  bool ended = false;
  LineReader reader() {
    return [this](ReadBudget&) {
      try {
        return input_line(in);
      } catch (const Failure& f) {
        if (f.kind == FailureKind::end_of_file || f.kind == FailureKind::sys_error) ended = true;
        throw;
      }
    };
  }
};

// Turn after turn, the players in order, until the input ends.
int play_console(Game& game, std::initializer_list<int> players, const Settings& settings, InStream& in,
                 OutStream& log_stream, MatchObserver& observer) {
  ConsoleInput input{in};
  LineReader read = input.reader();
  const Log log{log_stream, settings.silent};
  // Turn numbers beyond the int range are printed as they are; the observer
  // gets them modulo its type.
  for (long long k = 1;; ++k) {
    efprintf(log, "###### turn %d\n", k);
    for (int p : players) {
      turn(game, p, static_cast<int>(k), read, log, settings, observer);
      if (input.ended) return 0;
    }
  }
}

}  // namespace

int play_one_player(Game& game, int p, const Settings& settings, InStream& in, OutStream& log,
                    MatchObserver& observer) {
  return play_console(game, {p}, settings, in, log, observer);
}

int play_two_players(Game& game, int p, const Settings& settings, InStream& in, OutStream& log,
                     MatchObserver& observer) {
  return play_console(game, {p, 1 - p}, settings, in, log, observer);
}

}  // namespace slotduel
