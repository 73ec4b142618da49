// Starting a match: both player programs, their readers and writers chosen by
// the non-blocking setting, then the match itself.
#pragma once

#include <string>

namespace slotduel {

[[noreturn]] void start_match(const std::string& prog1, const std::string& prog2);

}  // namespace slotduel
