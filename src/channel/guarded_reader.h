// The guarded line reader used for player programs in non-blocking mode: a
// line must be complete within the stream's 4096 bytes, and the time spent
// waiting for the lines of one move is charged to that move's ReadBudget.
#pragma once

#include <string>

#include "channel/in_stream.h"
#include "channel/read_budget.h"

namespace slotduel {

// Switches the stream's descriptor to non-blocking mode and waits until a
// complete line is buffered. End_of_file when the stream ended with nothing
// buffered; Failure "input line too long" when 4096 bytes hold no line feed or
// the stream ended after an unterminated line; the failure input_timed_out
// (printed Failure "input timed out") when the budget is used up.
void wait_for(InStream& in, ReadBudget& budget);

// try_scan_line on `in`, waiting for its bytes as long as the budget allows:
// never scan_would_block.
long scan_line_within_budget(InStream& in, ReadBudget& budget);

// One line from a player program, guarded; carriage return removed.
std::string input_line_safe(InStream& in, ReadBudget& budget);

}  // namespace slotduel
