// The command line: three boolean options, -help/--help, and mode words, in
// any order. Parsing stops at the first error or help request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/settings.h"

namespace slotduel {

struct ParsedCommandLine {
  enum Outcome { run, help, error } outcome = run;
  std::string error_line;               // for `error`: the line to print before the listing
  std::vector<std::string> mode_words;  // in command-line order
};

// Parses words[1..], setting `settings` as their options are met.
ParsedCommandLine parse_command_line(const std::vector<std::string>& words, Settings& settings);

// The six usage lines, with the program's name.
std::string usage_text(std::string_view program);

// The usage text, an empty line and one line per option.
std::string option_listing(std::string_view program);

}  // namespace slotduel
