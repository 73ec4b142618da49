#include "frontend/entry.h"

#include "channel/log.h"
#include "channel/os.h"
#include "channel/out_stream.h"
#include "common/settings.h"
#include "frontend/command_line.h"
#include "frontend/exit.h"
#include "frontend/match_start.h"
#include "referee/console.h"
#include "rules/game.h"

namespace slotduel {
namespace {

// Printed whatever the silent setting says.
[[noreturn]] void print_and_exit(OutStream& out, const std::string& text, int status) {
  output_string(out, text);
  flush(out);
  exit_program(status);
}

int run(std::vector<std::string> words) {
  Game game;
  Settings settings;
  settings.non_blocking = !os::is_win32;
  os::ExpandedWords expanded = os::expand_words(std::move(words));
  if (!expanded.ok) {
    os::write_unbuffered(2, "Cannot open file " + expanded.unopened + "\n");
    os::end_process(2);
  }
  words = std::move(expanded.words);
  // Started without even a name: the usage text still needs one.
  const std::string program = words.empty() ? "slotduel" : words[0];
  if (words.empty()) words.push_back(program);
  const std::string listing = option_listing(program);

  ParsedCommandLine parsed = parse_command_line(words, settings);
  if (parsed.outcome == ParsedCommandLine::help) print_and_exit(standard_output(), listing, 0);
  if (parsed.outcome == ParsedCommandLine::error)
    print_and_exit(standard_error(), parsed.error_line + listing, 2);

  efprintf(Log{standard_error(), settings.silent}, banner);
  const std::vector<std::string>& mode = parsed.mode_words;
  MatchObserver nobody;
  if (mode.size() == 1 && mode[0] == "only")
    exit_program(only(game, 0, settings, standard_input(), standard_error(), nobody));
  if (mode.size() == 1 && mode[0] == "alt")
    exit_program(alt(game, 0, settings, standard_input(), standard_error(), nobody));
  if (mode.size() == 3 && mode[0] == "match") start_match(mode[1], mode[2], settings);
  print_and_exit(standard_error(), listing, 0);
}

}  // namespace

void report_uncaught(const Failure& f) {
  std::string form = toplevel_form(f);
  os::ignore_broken_pipe_for_good();
  flush_all();
  os::write_unbuffered(2, "Fatal error: exception " + form + "\n");
  os::end_process(2);
}

int program_entry(std::vector<std::string> words) {
  try {
    return run(std::move(words));
  } catch (...) {
    Failure f = [] {
      try {
        return current_failure();
      } catch (...) {
        return failure("unexpected exception");
      }
    }();
    report_uncaught(f);
  }
}

}  // namespace slotduel
