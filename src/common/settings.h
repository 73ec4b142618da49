// The settings of one run: what the command line chose, passed to the console
// loops and the match (a library or an arena fills them in itself).
#pragma once

namespace slotduel {

struct Settings {
  bool print_fields = true;
  bool silent = false;
  bool non_blocking = true;  // the Windows build starts with false
  // The waiting time allowed for the lines of one move, in seconds: renewed
  // by every turn before it reads a move.
  double turn_time_limit = 60.0;
};

}  // namespace slotduel
