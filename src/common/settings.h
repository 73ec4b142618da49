// The process-wide settings. They get their defaults at start-up, change only
// while the command line is parsed, and are read-only from the banner on.
#pragma once

namespace slotduel {

struct Settings {
  bool print_fields = true;
  bool silent = false;
  bool non_blocking = true;  // the Windows build starts with false
};

extern Settings settings;

// The read time budget of one move, in seconds: renewed by every turn before
// it reads a move, lowered by the time the guarded reader spends waiting.
inline constexpr double turn_time_limit = 60.0;
extern double turn_time_left;

}  // namespace slotduel
