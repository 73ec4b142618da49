// Runs the real program as a child process for the hostile-input tests: its
// standard error (the log) goes to a file, its peak memory comes from wait4,
// and a watchdog kills it if it outlives a generous limit, so that a referee
// that hangs fails the test instead of stalling the suite.
#pragma once

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "program_under_test.h"
#include "support/child_process.h"

namespace slotduel::hostile {

inline std::string fixture(const std::string& name) { return std::string(SLOTDUEL_FIXTURES_DIR) + "/hostile/" + name; }

// A command text that replaces the shell by the fixture, so that no waiting
// shell holds the player's pipes.
inline std::string python_player(const std::string& name, const std::string& args) {
  return "exec python3 " + fixture(name) + " " + args;
}
inline std::string shell_player(const std::string& name, const std::string& args = "") {
  return "exec sh " + fixture(name) + (args.empty() ? "" : " " + args);
}

struct RefereeRun {
  int status = -1;        // exit status; -1 when ended by a signal
  int signal = 0;         // the signal that ended it
  bool killed = false;    // the watchdog had to kill it
  long peak_kb = 0;       // peak resident memory (ru_maxrss)
  double seconds = 0;
  std::string log_path;

  std::string log() const {
    std::ifstream in(log_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// A fresh file name in the test's temporary directory.
inline std::string temp_path(const std::string& stem) {
  static int counter = 0;
  return ::testing::TempDir() + "hostile_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_" + stem;
}

// Standard input: a file, "" for a closed descriptor 0. Standard error: the
// file at log_path, or the descriptor log_fd when it is given.
inline pid_t start_referee(const std::vector<std::string>& args, const std::string& log_path,
                           const std::string& input = "/dev/null", int log_fd = -1) {
  using ::slotduel::testing::Redirect;
  ::slotduel::testing::ProgramCommand command = ::slotduel::testing::program_command(SLOTDUEL_BINARY, args);
  ::slotduel::testing::ChildSpec spec;
  spec.path = command.path;
  spec.words = command.words;
  spec.in = input.empty() ? Redirect::closed() : Redirect::file(input);
  spec.out = Redirect::null();
  spec.err = log_fd >= 0 ? Redirect::descriptor(log_fd) : Redirect::file(log_path);
  return ::slotduel::testing::start_child(spec).pid;
}

inline RefereeRun wait_referee(pid_t pid, const std::string& log_path, double limit_seconds,
                               std::chrono::steady_clock::time_point started) {
  ::slotduel::testing::ChildProcess child;
  child.pid = pid;
  ::slotduel::testing::ChildEnd end = ::slotduel::testing::wait_child(child, limit_seconds, started);
  RefereeRun run;
  run.log_path = log_path;
  run.killed = end.killed;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.peak_kb = end.peak_kb;
  run.status = end.exit_status();
  run.signal = end.signal();
  return run;
}

inline RefereeRun run_referee(const std::vector<std::string>& args, double limit_seconds = 300,
                              const std::string& input = "/dev/null") {
  std::string log_path = temp_path("log");
  auto started = std::chrono::steady_clock::now();
  pid_t pid = start_referee(args, log_path, input);
  return wait_referee(pid, log_path, limit_seconds, started);
}

// The last line of a text.
inline std::string last_line(const std::string& text) {
  std::size_t end = text.empty() || text.back() != '\n' ? text.size() : text.size() - 1;
  std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end - start);
}

inline std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// Built with AddressSanitizer: the program is several times slower and its
// memory figures include the sanitizer's own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitized = true;
#else
inline constexpr bool sanitized = false;
#endif
#else
inline constexpr bool sanitized = false;
#endif

// Generous bounds on the referee's peak memory: far below what buffering a
// hostile player's output or materialising a printed form would take.
inline constexpr long memory_bound_kb = sanitized ? 512 * 1024 : 64 * 1024;

}  // namespace slotduel::hostile
