// The program's entry: start-up in its fixed order, the command line, the
// banner and the dispatch on the mode words. Every failure that nothing else
// catches ends here, in report_uncaught.
#pragma once

#include <string>
#include <vector>

#include "channel/stream_set.h"
#include "common/failure.h"

namespace slotduel {

inline constexpr const char* banner = "Vantorel version $Date:: 2011-06-17 18:39:42 +0900#$\n";

// Runs the program on its command-line words (word 0 is its name) and ends
// the process; the result is the exit status for the one path that returns.
int program_entry(std::vector<std::string> words);

// The exit flush (of the match's streams too), then "Fatal error: exception
// %s" and status 2.
[[noreturn]] void report_uncaught(const Failure& f, StreamSet& match_streams);

}  // namespace slotduel
