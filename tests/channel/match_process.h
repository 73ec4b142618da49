// Running real matches from the tests: the built program with its standard
// error in a file, player programs from tests/fixtures/players and the built
// examples, and a scratch folder for what the players leave behind.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_under_test.h"
#include "support/child_process.h"

namespace slotduel::match_testing {

struct MatchRun {
  int status = -1;  // exit status, or 128 + the signal that ended the program
  std::string err;  // everything on standard error

  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  std::string last_line() const {
    std::vector<std::string> all = lines();
    return all.empty() ? "" : all.back();
  }
  // The last `n` lines, so that a test can show the end of the log whole.
  std::vector<std::string> tail(std::size_t n) const {
    std::vector<std::string> all = lines();
    return {all.end() - static_cast<long>(std::min(n, all.size())), all.end()};
  }
};

struct RunOptions {
  // An alarm ends a program that outlives this, so that a hang fails the
  // test instead of the suite.
  unsigned limit_seconds = 60;
  // The program starts with the broken-pipe signal ignored, as under some
  // shells and services.
  bool ignore_sigpipe = false;
  // Words run before the program's own, e.g. setpriv and its options.
  std::vector<std::string> prefix;
  // A file the program inherits open as descriptor 7, as with 7<file.
  std::string descriptor_7;
};

inline MatchRun run_slotduel(const std::vector<std::string>& words, const RunOptions& options) {
  using ::slotduel::testing::Redirect;
  // Word 0 of the program's own words is its path (or its runner's), so the
  // prefix, a program that runs the rest, finds it there.
  ::slotduel::testing::ProgramCommand command = ::slotduel::testing::program_command(SLOTDUEL_BINARY, words);
  ::slotduel::testing::ChildSpec spec;
  spec.words = options.prefix;
  spec.words.insert(spec.words.end(), command.words.begin(), command.words.end());
  spec.path = spec.words.front();
  spec.in = Redirect::null();
  spec.out = Redirect::null();
  spec.err = Redirect::capture();
  if (!options.descriptor_7.empty()) spec.read_files.emplace_back(7, options.descriptor_7);
  if (options.ignore_sigpipe) spec.sigpipe = ::slotduel::testing::ChildSpec::SigPipe::ignored;
  spec.alarm_seconds = options.limit_seconds;
  ::slotduel::testing::ChildProcess child = ::slotduel::testing::start_child(spec);
  ::slotduel::testing::ChildEnd end = ::slotduel::testing::wait_child(child);
  MatchRun run;
  run.status = end.shell_status();
  run.err = std::move(end.err);
  return run;
}

// Runs slotduel with `words` after its name.
inline MatchRun run_slotduel(const std::vector<std::string>& words, unsigned limit_seconds = 60,
                             bool ignore_sigpipe = false) {
  RunOptions options;
  options.limit_seconds = limit_seconds;
  options.ignore_sigpipe = ignore_sigpipe;
  return run_slotduel(words, options);
}

inline std::string example(const std::string& name) {
  return std::string(SLOTDUEL_EXAMPLES_DIR) + "/" + name;
}
inline std::string fixture(const std::string& name) {
  return std::string(SLOTDUEL_FIXTURES_DIR) + "/players/" + name;
}

// The scripted player: writes `lines` (a printf format, or @file) at once,
// then does what `after` says: "" waits for the end of its input, "exit",
// "idle" (harmless moves from then on), "deaf" (the same, never reading), or
// "record FILE" (idle, copying its input to FILE).
inline std::string scripted(const std::string& lines, const std::string& after = "") {
  return "sh " + fixture("scripted.sh") + " '" + lines + "'" + (after.empty() ? "" : " " + after);
}

// A folder of its own for one test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/slotduel-match-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Lets any user write in it (for programs run under another user id).
  void open_to_all() const { std::filesystem::permissions(path_, std::filesystem::perms::all); }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Player programs outlive the referee by a moment; waits for one to leave
// its mark.
inline bool wait_for_file(const std::string& path, double seconds = 10) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace slotduel::match_testing
