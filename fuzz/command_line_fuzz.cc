// The command-line parser on words split from the input at zero bytes (word
// 0 first), with the settings reset before each run, against a model of the
// parsing rules: options and mode words in any order, each option taking the
// next word whatever it is, "true"/"false" only, stop at the first error or
// help request, a later option overriding an earlier one.
#include <algorithm>
#include <vector>

#include "common/settings.h"
#include "frontend/command_line.h"
#include "fuzz_support.h"

namespace {

using slotduel::ParsedCommandLine;
using slotduel::Settings;

struct Model {
  ParsedCommandLine::Outcome outcome = ParsedCommandLine::run;
  std::string error_line;
  std::vector<std::string> mode_words;
  Settings settings;
};

Model model(const std::vector<std::string>& words, Settings start) {
  Model m;
  m.settings = start;
  const std::string& program = words[0];
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.empty() || w[0] != '-') {
      m.mode_words.push_back(w);
      continue;
    }
    if (w == "-help" || w == "--help") {
      m.outcome = ParsedCommandLine::help;
      return m;
    }
    bool* setting = w == "-non-blocking" ? &m.settings.non_blocking
                    : w == "-silent"     ? &m.settings.silent
                    : w == "-print-fields" ? &m.settings.print_fields
                                           : nullptr;
    m.outcome = ParsedCommandLine::error;
    if (!setting) {
      m.error_line = program + ": unknown option `" + w + "'.\n";
      return m;
    }
    if (i + 1 >= words.size()) {
      m.error_line = program + ": option `" + w + "' needs an argument.\n";
      return m;
    }
    const std::string& a = words[++i];
    if (a != "true" && a != "false") {
      m.error_line = program + ": wrong argument `" + a + "'; option `" + w + "' expects a boolean.\n";
      return m;
    }
    m.outcome = ParsedCommandLine::run;
    *setting = a == "true";
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes bytes(data, size);
  // The first byte chooses the settings the parse starts from.
  std::uint8_t start_bits = bytes.byte();
  Settings start;
  start.print_fields = start_bits & 1;
  start.silent = start_bits & 2;
  start.non_blocking = start_bits & 4;

  std::vector<std::string> words(1);
  for (char c : bytes.rest()) {
    if (c == '\0')
      words.emplace_back();
    else
      words.back() += c;
  }

  slotduel::Settings settings = start;
  ParsedCommandLine parsed = slotduel::parse_command_line(words, settings);
  Model want = model(words, start);
  FUZZ_CHECK(parsed.outcome == want.outcome, "outcome %d, want %d", parsed.outcome, want.outcome);
  if (want.outcome == ParsedCommandLine::error) FUZZ_CHECK(parsed.error_line == want.error_line);
  if (want.outcome == ParsedCommandLine::run) FUZZ_CHECK(parsed.mode_words == want.mode_words);
  FUZZ_CHECK(settings.print_fields == want.settings.print_fields);
  FUZZ_CHECK(settings.silent == want.settings.silent);
  FUZZ_CHECK(settings.non_blocking == want.settings.non_blocking);

  // The listing: 6 usage lines with the name, an empty line, 7 option lines.
  std::string listing = slotduel::option_listing(words[0]);
  std::string usage = slotduel::usage_text(words[0]);
  FUZZ_CHECK(listing.compare(0, usage.size(), usage) == 0 && listing[usage.size()] == '\n');
  std::size_t name_newlines = static_cast<std::size_t>(std::count(words[0].begin(), words[0].end(), '\n'));
  FUZZ_CHECK(static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n')) ==
             14 + 3 * name_newlines);
  return 0;
}
