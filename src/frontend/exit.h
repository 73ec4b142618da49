// The end of the process: the exit flush, then the exit status. Only the front
// end ends the process; everything below returns its result.
#pragma once

namespace slotduel {

// Offers every open output stream's pending bytes once more, ignoring
// failures, then ends the process with `status`. The broken-pipe signal is
// ignored first: a player program that has gone must not kill the referee
// while its last bytes are offered.
[[noreturn]] void exit_program(int status);

}  // namespace slotduel
