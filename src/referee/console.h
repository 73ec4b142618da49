// The console modes: one player (`only`) or two players sharing the console
// (`alt`), reading moves from the standard input. Each loop ends the process
// with status 0 once the standard input has ended; otherwise it never returns.
#pragma once

namespace slotduel {

[[noreturn]] void only(int p);
[[noreturn]] void alt(int p);

}  // namespace slotduel
