// Processes as slotarena starts, watches and ends them: one implementation
// file per platform, chosen by the build (processes_linux.cc).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace slotarena::host {

// This process adopts the orphans of its descendants, so that it can wait for
// every process of a game, double-forked ones included. Where the system
// cannot do that, returns why; the process groups of the games are then the
// only net for what players leave behind.
std::optional<std::string> become_subreaper();

// Ask for SIGTERM when the parent process dies; false when the parent is
// already gone.
bool terminate_with_parent();

struct Started {
  int pid = -1;
  int output_fd = -1;  // read end of the process's standard output, or -1
  int error_fd = -1;   // read end of its standard error, or -1
};

struct StartOptions {
  bool new_group = false;     // the process leads a process group of its own
  bool capture_output = false;  // otherwise standard output goes to /dev/null
  bool capture_error = false;   // otherwise standard error is inherited
};

// Starts argv[0] (a path) with argv, standard input from /dev/null. Throws
// ArenaFailure (infrastructure) when it cannot.
Started start(const std::vector<std::string>& argv, const StartOptions& options);

struct Exit {
  int pid = -1;
  int status = 0;       // exit status, or -1 when ended by a signal
  int signal = 0;       // the ending signal, or 0
  double cpu_seconds = 0;  // user plus system time, its reaped children included
};

// The next child that has ended, without reaping it yet (its process group
// stays reserved until then); empty when none has.
std::optional<int> peek_ended_child();
// Reaps that child.
Exit reap(int pid);

// Waits up to `seconds` for the child `pid` to end on its own and reaps it;
// empty when it is still running.
std::optional<Exit> wait_child(int pid, double seconds);

// Sends a signal; a process or group that is already gone is not an error.
void signal_process(int pid, int signal);
void signal_group(int pgid, int signal);
inline constexpr int kTerminate = 15;
inline constexpr int kKill = 9;

// The processes `pid` has started and not yet reaped (those of its main
// thread).
std::vector<int> child_processes(int pid);

// The CPU-time clock of a process: user plus system time of all its threads,
// read with one system call and nanosecond resolution. Empty when the
// process is gone.
struct CpuClock {
  int id = 0;
};
std::optional<CpuClock> cpu_clock(int pid);
std::optional<double> read_cpu_clock(CpuClock clock);

}  // namespace slotarena::host
