// The operating system as slotarena needs it: processes, process groups,
// orphans, signals, the /proc walk. One implementation file per platform,
// chosen by the build (os_linux.cc); the rest of the arena is portable code
// that sees only these functions and ArenaFailure.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace slotarena::os {

// This process adopts the orphans of its descendants, so that it can wait for
// every process of a game, double-forked ones included. Where the system
// cannot do that, returns why; the process groups of the games are then the
// only net for what players leave behind.
std::optional<std::string> become_subreaper();

// Ask for SIGTERM when the parent process dies; false when the parent is
// already gone.
bool terminate_with_parent();

// Blocks the interrupting signals (SIGINT, SIGTERM, SIGHUP) and SIGCHLD, so
// that wait_event takes them synchronously. Processes started later get a
// clean signal mask and default dispositions.
void take_signals_synchronously();

enum class Event { child, interrupt, timeout };
// Waits until a child changes state, an interrupting signal arrives, or
// `seconds` pass (a negative value waits without limit).
Event wait_event(double seconds);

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
// Reaps every ended child that is not in `keep`; returns how many.
int reap_ended_except(const std::vector<int>& keep);

// Sends a signal; a process or group that is already gone is not an error.
void signal_process(int pid, int signal);
void signal_group(int pgid, int signal);
inline constexpr int kTerminate = 15;
inline constexpr int kKill = 9;

// Every live descendant of this process, found by walking /proc.
std::vector<int> descendants();

// Ends every descendant of this process: SIGTERM, then SIGKILL to whatever is
// still there after `grace_seconds`, reaping all of them, until none is left.
void end_descendants(double grace_seconds);

// Reads what is there without blocking; false at end of input.
bool read_available(int fd, std::string& into);
// Reads until end of input.
std::string read_all(int fd);
void close_fd(int fd);
// Writes all of `text` to the file with one append; throws ArenaFailure.
void append_line(int fd, const std::string& text);
int open_append(const std::string& path);
// Cuts the file to `size` bytes (a torn last line).
void truncate_file(const std::string& path, long long size);

// A pipe whose ends are close-on-exec; the reader does not block.
struct Pipe {
  int reader = -1;
  int writer = -1;
};
Pipe make_pipe();

// While it lives, this process's standard error is `fd` (and so is that of
// every process started meanwhile); the one before comes back afterwards.
class StandardErrorAs {
 public:
  explicit StandardErrorAs(int fd);
  ~StandardErrorAs();
  StandardErrorAs(const StandardErrorAs&) = delete;
  StandardErrorAs& operator=(const StandardErrorAs&) = delete;

 private:
  int saved_ = -1;
};

// While it lives, a thread of its own waits for the interrupting signals
// (blocked by take_signals_synchronously) and calls `on_interrupt` at the
// first one, for code that cannot stop to wait for them itself.
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> on_interrupt);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;
  bool fired() const { return fired_; }

 private:
  std::atomic<bool> fired_{false};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Sends SIGKILL once to every live descendant, reaping none (safe beside a
// thread that starts or reads processes).
void kill_descendants();

// Waits up to `seconds` for the child `pid` to end on its own and reaps it;
// empty when it is still running.
std::optional<Exit> wait_child(int pid, double seconds);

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

// Waits until one of `fds` is readable or has ended, or `seconds` pass;
// returns the readable ones.
std::vector<int> wait_readable(const std::vector<int>& fds, double seconds);

std::string own_executable();
int core_count();
int process_id();
bool is_terminal(int fd);
std::string host_name();
std::string current_directory();
// Monotonic seconds, for durations.
double monotonic_seconds();
// The time now as an ISO 8601 UTC text with milliseconds.
std::string utc_now();
void set_environment(const std::string& name, const std::string& value);

// Whether this process runs as root.
bool running_as_root();

// The first executable `name` in the folders of PATH, as an absolute path.
std::optional<std::string> find_program(const std::string& name);

// A new folder of mode 0700 in the system's temporary folder, handed to the
// user and group `owner` unless that is -1. Throws ArenaFailure.
std::string make_private_folder(int owner = -1);

// Removes a folder and everything in it; one already gone is not an error.
void remove_folder(const std::string& path);

}  // namespace slotarena::os
