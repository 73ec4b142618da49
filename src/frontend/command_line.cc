/*
 * Turns the command words into a ParsedCommandLine and writes option values straight into the
 * caller's Settings. One table serves both the parser and the listing, so an option added there is
 * accepted and documented together. Mode words are only collected here; whether they make sense is
 * for the caller to decide.
 */
#include "frontend/command_line.h"

#include "common/settings.h"

namespace slotduel {
namespace {

struct OptionSpec {
  std::string_view name;
  // A pointer to member lets the table name a field without having a Settings object; the parser
  // applies it to the caller's with .*.
  bool Settings::*setting;
  std::string_view help;
};

// In the order of the option listing.
const OptionSpec options[] = {
    {"-non-blocking", &Settings::non_blocking,
     "<true|false>  Non-blocking I/O on pipes to prog1 and prog2\n"
     "                              (default: false on Win32, true otherwise;\n"
     "                               does not work on Win32)"},
    {"-silent", &Settings::silent, "<true|false>  Output only the last line (default: false)"},
    {"-print-fields", &Settings::print_fields, "<true|false>  Print fields (true, default) or not (false)"},
};

// The parser compares against exactly these two entries by index, so a third would be listed but
// not recognised.
const std::string_view help_words[] = {"-help", "--help"};
constexpr std::string_view help_help = " Display this list of options";

}  // namespace

std::string usage_text(std::string_view program) {
  std::string p(program);
  return "Usage: " + p + " <options> only\n" +
         "         (one player; continues forever)\n" +
         "       " + p + " <options> alt\n" +
         "         (two players; continues forever)\n" +
         "       " + p + " <options> match prog1 prog2\n" +
         "         (similar to official match)\n";
}

std::string option_listing(std::string_view program) {
  std::string listing = usage_text(program) + "\n";
  for (const OptionSpec& o : options) listing += "  " + std::string(o.name) + " " + std::string(o.help) + "\n";
  for (std::string_view word : help_words)
    listing += "  " + std::string(word) + " " + std::string(help_help) + "\n";
  return listing;
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& words, Settings& settings) {
  ParsedCommandLine parsed;
  const std::string program = words.empty() ? std::string() : words[0];
  // Marks the result as an error and returns a copy of it. Settings changed by earlier options
  // stay changed.
  auto stop = [&](std::string line) {
    parsed.outcome = ParsedCommandLine::error;
    parsed.error_line = std::move(line);
    return parsed;
  };
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    // An empty word counts as a mode word, not as an option.
    if (word.empty() || word[0] != '-') {
      parsed.mode_words.push_back(word);
      continue;
    }
    // Help wins over errors further along, since later words are not looked at.
    if (word == help_words[0] || word == help_words[1]) {
      parsed.outcome = ParsedCommandLine::help;
      return parsed;
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& o : options)
      if (o.name == word) option = &o;
    if (!option) return stop(program + ": unknown option `" + word + "'.\n");
    if (i + 1 == words.size()) return stop(program + ": option `" + word + "' needs an argument.\n");
    // Advancing i consumes the argument, so it is not read again as a word: in `-silent true
    // only`, "true" is used up here and the loop goes on with "only". A "-help" in this place is a
    // wrong argument, not a help request.
    const std::string& argument = words[++i];
    if (argument == "true") {
      settings.*(option->setting) = true;
    } else if (argument == "false") {
      settings.*(option->setting) = false;
    } else {
      return stop(program + ": wrong argument `" + argument + "'; option `" + word + "' expects a boolean.\n");
    }
  }
  return parsed;
}

}  // namespace slotduel
