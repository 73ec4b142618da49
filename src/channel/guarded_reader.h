// The guarded line reader used for player programs in non-blocking mode: a
// line must be complete within the stream's 4096 bytes, and the time spent
// waiting for the lines of one move is charged to turn_time_left.
#pragma once

#include <string>
#include <type_traits>

#include "channel/in_stream.h"

namespace slotduel {

// Runs `action`, then `cleanup` whatever happened; returns the action's
// result, or rethrows its failure after the clean-up. A failure of the
// clean-up itself takes the place of everything else.
template <class Action, class Cleanup>
auto with_finally(Action&& action, Cleanup&& cleanup) -> decltype(action()) {
  if constexpr (std::is_void_v<decltype(action())>) {
    try {
      action();
    } catch (...) {
      cleanup();
      throw;
    }
    cleanup();
  } else {
    auto result = [&] {
      try {
        return action();
      } catch (...) {
        cleanup();
        throw;
      }
    }();
    cleanup();
    return result;
  }
}

// Switches the stream's descriptor to non-blocking mode and waits until a
// complete line is buffered. End_of_file when the stream ended with nothing
// buffered; Failure "input line too long" when 4096 bytes hold no line feed or
// the stream ended after an unterminated line; Failure "input timed out" when
// the budget is used up.
void wait_for(InStream& in);

// The scan of `in`, after waiting as long as the budget allows.
long aux(InStream& in);

// One line from a player program, guarded; carriage return removed.
std::string input_line_safe(InStream& in);

}  // namespace slotduel
