#include "referee/console.h"

#include "channel/in_stream.h"
#include "channel/out_stream.h"
#include "common/failure.h"
#include "common/format.h"
#include "referee/turn.h"

namespace slotduel {
namespace {

// The console reader, noting when the standard input has ended: a turn that
// met the end prints its failure and passes like any failed read, and then
// the loop stops instead of failing the same way for ever. A read error of
// the system (a closed descriptor 0, a directory as input) ends the input as
// well: every later read would fail the same way.
struct ConsoleInput {
  bool ended = false;
  LineReader reader() {
    return [this] {
      try {
        return read_line();
      } catch (const Failure& f) {
        if (f.kind == FailureKind::end_of_file || f.kind == FailureKind::sys_error) ended = true;
        throw;
      }
    };
  }
};

}  // namespace

void only(int p) {
  ConsoleInput input;
  LineReader read = input.reader();
  OutStream& log = standard_error();
  for (long long k = 1;; ++k) {
    efprintf(log, "###### turn %d\n", k);
    turn(p, read, log);
    if (input.ended) exit_program(0);
  }
}

void alt(int p) {
  ConsoleInput input;
  LineReader read = input.reader();
  OutStream& log = standard_error();
  for (long long k = 1;; ++k) {
    efprintf(log, "###### turn %d\n", k);
    for (int player : {p, 1 - p}) {
      turn(player, read, log);
      if (input.ended) exit_program(0);
    }
  }
}

}  // namespace slotduel
