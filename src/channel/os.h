// The operating system, behind one small interface: one implementation file
// per platform, chosen by the build. Only these files and the rest of
// channel/ see errno; everything above gets typed failures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace slotduel::os {

// True on the Windows build, where non-blocking defaults to false.
extern const bool is_win32;

// Reads at most `size` bytes; 0 at end of file. Interrupted reads are
// repeated. Throws Sys_blocked_io when a non-blocking read would block (the
// standard descriptors 0 to 2 are waited on instead, unless set_nonblock
// switched them) and Sys_error with the system's text for any other error.
std::size_t read_some(int fd, char* buffer, std::size_t size);

// One write step: at most `size` bytes, returning how many were written.
// Interrupted writes are repeated; a write that would block is retried with a
// single byte, and throws Sys_blocked_io when even that would block (the
// standard descriptors, unless set_nonblock switched them, are waited on
// instead: a player program shares the referee's standard error and may have
// switched it). Throws Sys_error with the system's text ("Broken pipe") for
// any other error.
std::size_t write_some(int fd, const char* data, std::size_t size);

// Adds O_NONBLOCK; throws Unix_error named "set_nonblock".
void set_nonblock(int fd);

// Waits until fd is readable or `seconds` have passed (whole seconds and
// microseconds, both truncated); true when readable. Throws Unix_error named
// "select" on any failure, an interrupted wait included.
bool wait_readable(int fd, double seconds);

// Wall-clock time in seconds, with microseconds.
double now_seconds();

using SignalHandler = void (*)(int);
// Sets the broken-pipe signal to be ignored and returns the previous
// disposition. On Windows there is no such signal: Invalid_argument
// "Sys.signal: unavailable signal".
SignalHandler ignore_broken_pipe();
void restore_broken_pipe(SignalHandler previous);
// The same where the signal exists; nothing (and no failure) where it does not.
SignalHandler ignore_broken_pipe_if_any();
// Nothing where the broken-pipe signal exists; where it does not, the failure
// of ignore_broken_pipe. A read cannot raise the signal, so the guarded reader
// only needs to know that asking for it would fail.
void require_broken_pipe_signal();

// The two referee-side ends of a started player program.
struct ChildPipes {
  int from_child;  // the program's standard output
  int to_child;    // the program's standard input
};

// Starts `command` through the system's command interpreter with its standard
// input and output on new pipes; the referee's ends are not inherited by any
// program started later. Throws Unix_error when a pipe or process cannot be
// made.
ChildPipes start_command(const std::string& command);

// Writes straight to the descriptor, ignoring failures (the last words of a
// dying process).
void write_unbuffered(int fd, std::string_view text);

// Ends the process at once with `status`.
[[noreturn]] void end_process(int status);

// The command-line words as the program should parse them: unchanged on
// POSIX; on Windows, @file and wildcard words expanded.
std::vector<std::string> expand_words(std::vector<std::string> words);

}  // namespace slotduel::os
