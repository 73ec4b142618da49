// The operating system, behind one small interface: one implementation file
// per platform, chosen by the build. Only these files and the rest of
// channel/ see errno; everything above gets typed failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotduel::os {

// True on the Windows build, where non-blocking defaults to false.
extern const bool is_win32;

// What read_some gives when a non-blocking descriptor has nothing to read.
inline constexpr std::size_t would_block = static_cast<std::size_t>(-1);

// Reads at most `size` bytes; 0 at end of file. Interrupted reads are
// repeated. Gives would_block when a read on a descriptor the caller switched
// to non-blocking mode (`switched`) would block; the standard descriptors 0 to
// 2 that the caller did not switch are waited on instead, since a program
// sharing them may have switched them. Throws Sys_error with the system's
// text for any other error.
std::size_t read_some(int fd, char* buffer, std::size_t size, bool switched);

// One write step: at most `size` bytes, returning how many were written.
// Interrupted writes are repeated; a write that would block is retried with a
// single byte, and throws Sys_blocked_io when even that would block (the
// standard descriptors the caller did not switch are waited on instead: a
// player program shares the referee's standard error and may have switched
// it). Throws Sys_error with the system's text ("Broken pipe") for any other
// error.
std::size_t write_some(int fd, const char* data, std::size_t size, bool switched);

// Adds O_NONBLOCK; throws Unix_error named "set_nonblock".
void set_nonblock(int fd);

// Waits until fd is readable or `seconds` have passed (whole seconds and
// microseconds, both truncated); true when readable. Throws Unix_error named
// "select" on any failure, an interrupted wait included.
bool wait_readable(int fd, double seconds);

// A monotonic clock in seconds: only differences mean anything.
double monotonic_seconds();

// The broken-pipe signal: a write to a pipe whose reader has gone raises it,
// and by default it ends the process. Where the signal does not exist
// (Windows) a write to such a pipe simply fails.
//
// Ignores the signal from now on, once, instead of around every write to a
// player; writes made outside a BrokenPipeIgnored scope still end the process
// by the signal where its disposition was the default, as they would have.
void take_over_broken_pipe();

// Within its life a write to a pipe without reader fails with "Broken pipe"
// instead of ending the process; the disposition is put back afterwards.
class BrokenPipeIgnored {
 public:
  BrokenPipeIgnored();
  ~BrokenPipeIgnored();
  BrokenPipeIgnored(const BrokenPipeIgnored&) = delete;
  BrokenPipeIgnored& operator=(const BrokenPipeIgnored&) = delete;

 private:
  void (*previous_)(int) = nullptr;
  bool switched_ = false;
};

// Ignores the signal for the rest of the process (the exit paths: a player
// program that has gone must not kill the referee while its last bytes are
// offered).
void ignore_broken_pipe_for_good();

// Nothing where the broken-pipe signal exists; where it does not, fails with
// Invalid_argument "Sys.signal: unavailable signal", as asking for it would.
void require_broken_pipe_signal();

// The two referee-side ends of a started player program.
struct ChildPipes {
  int from_child;  // the program's standard output
  int to_child;    // the program's standard input
  int pid = -1;    // the interpreter's process, where the system has ids
};

// Starts `command` through the system's command interpreter with its standard
// input and output on new pipes and its standard error on `error_fd` (2: the
// referee's own); it inherits no other descriptor (nor the referee's ends of
// other pipes), and starts with the default broken-pipe behaviour. Throws
// Unix_error when a pipe or process cannot be made.
ChildPipes start_command(const std::string& command, int error_fd = 2);

// A program to start directly, with no interpreter between, and how it
// begins: where its standard error goes, as which user (-1: this process's
// own; only root may name another), under which resource limits, and with
// which environment.
struct ProgramStart {
  enum class Resource { cpu_seconds, file_size, core_size };
  struct Limit {
    Resource resource;
    std::uint64_t soft;
    std::uint64_t hard;
  };
  std::vector<std::string> argv;  // argv[0] is the program's path
  int error_fd = 2;  // the descriptor its standard error is a copy of
  int user = -1;
  std::vector<Limit> limits;
  // "NAME=value" words that replace this process's environment; without
  // them the program inherits it.
  std::optional<std::vector<std::string>> environment;
  // Open control-group membership files (cgroup.procs): the child writes "0"
  // to each before anything else, so that it, and all it starts, is in those
  // groups from the first instruction of the program on.
  std::vector<int> join_groups;
};

// Starts the program as start_command starts the interpreter: the same
// pipes, descriptors and broken-pipe behaviour, but with no signal blocked
// whatever this process blocks (a caller that takes its signals
// synchronously would otherwise pass that on); the child first drops to the
// user (with no supplementary groups) and takes the limits. Where programs
// cannot be started that way (Windows), throws Unix_error.
ChildPipes start_program(const ProgramStart& program);

// Closes a descriptor this process no longer needs, ignoring failures.
void close_descriptor(int fd);

// Writes straight to the descriptor, ignoring failures (the last words of a
// dying process).
void write_unbuffered(int fd, std::string_view text);

// Ends the process at once with `status`.
[[noreturn]] void end_process(int status);

// Keeps other processes of the same user (the player programs) from reaching
// into this one: its descriptors and memory through /proc, ptrace. Nothing
// where the system has no such setting.
void seal_process();

// The command-line words as the program should parse them: unchanged on
// POSIX; on Windows, @file and wildcard words expanded. `unopened` names an
// @file that could not be opened; the words are then incomplete.
struct ExpandedWords {
  std::vector<std::string> words;
  std::string unopened;
  bool ok = true;
};
ExpandedWords expand_words(std::vector<std::string> words);

}  // namespace slotduel::os
