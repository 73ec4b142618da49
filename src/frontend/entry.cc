/*
 * Runs the program from its words to the end of the process. run expands and parses the words,
 * then picks a console loop, a match or the usage listing, each ending through exit_program.
 * Whatever is thrown on the way is turned into a Failure by program_entry and ends in
 * report_uncaught.
 */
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
[[noreturn]] void print_and_exit(OutStream& out, const std::string& text, int status, StreamSet& match_streams) {
  output_string(out, text);
  // Failures are not ignored here: one that is thrown reaches program_entry's guard, and the
  // process ends with status 2 instead of `status`.
  flush(out);
  exit_program(status, match_streams);
}

int run(std::vector<std::string> words, StreamSet& match_streams) {
  Game game;
  Settings settings;
  // The platform's default must be set before parsing, so that an explicit -non-blocking overrides
  // it.
  settings.non_blocking = !os::is_win32;
  os::ExpandedWords expanded = os::expand_words(std::move(words));
  if (!expanded.ok) {
    os::write_unbuffered(2, "Cannot open file " + expanded.unopened + "\n");
    os::end_process(2);
  }
  words = std::move(expanded.words);
  // Started without even a name: the usage text still needs one.
  const std::string program = words.empty() ? "slotduel" : words[0];
  // parse_command_line takes the name for its error lines from word 0, so the fallback goes there
  // too.
  if (words.empty()) words.push_back(program);
  const std::string listing = option_listing(program);

  ParsedCommandLine parsed = parse_command_line(words, settings);
  if (parsed.outcome == ParsedCommandLine::help) print_and_exit(standard_output(), listing, 0, match_streams);
  if (parsed.outcome == ParsedCommandLine::error)
    print_and_exit(standard_error(), parsed.error_line + listing, 2, match_streams);

  // Comes after parsing because the silent setting must be known; help and error exits therefore
  // show no banner.
  efprintf(Log{standard_error(), settings.silent}, banner);
  const std::vector<std::string>& mode = parsed.mode_words;
  MatchObserver nobody;
  if (mode.size() == 1 && mode[0] == "only")
    exit_program(play_one_player(game, 0, settings, standard_input(), standard_error(), nobody), match_streams);
  if (mode.size() == 1 && mode[0] == "alt")
    exit_program(play_two_players(game, 0, settings, standard_input(), standard_error(), nobody), match_streams);
  if (mode.size() == 3 && mode[0] == "match") start_match(mode[1], mode[2], settings, match_streams);
  // Any other combination of mode words, including none, gets the listing on standard error with
  // status 0.
  print_and_exit(standard_error(), listing, 0, match_streams);
}

}  // namespace

void report_uncaught(const Failure& f, StreamSet& match_streams) {
  std::string form = toplevel_form(f);
  // Flushed first, so that pending output comes before the fatal line, which bypasses the buffers.
  flush_at_exit(match_streams);
  os::write_unbuffered(2, "Fatal error: exception " + form + "\n");
  os::end_process(2);
}

int program_entry(std::vector<std::string> words) {
  // Outside the guard: what the match opened is still there for the exit
  // flush of report_uncaught.
  StreamSet match_streams;
  try {
    return run(std::move(words), match_streams);
  } catch (...) {
    // Runs inside the handler, as current_failure needs an exception in flight. Types it does not
    // know come out again and are given a fixed text.
    Failure f = [] {
      try {
        return current_failure();
      } catch (...) {
        return failure("unexpected exception");
      }
    }();
    report_uncaught(f, match_streams);
  }
}

}  // namespace slotduel
