// Linux: prctl for the subreaper and the parent-death signal, posix_spawn for
// starting processes, wait4 and waitid for their ends, per-process CPU clocks.
#include "arena/host/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "arena/host/linux_common.h"
#include "channel/os.h"

// Starts child processes with a clean signal state, watches them and collects their exits and CPU
// times. start returns a pid and the read ends of the captured streams. The pid then stays
// reserved until reap collects it, with peek_ended_child and wait_child looking first so that reap
// need not block. While the child runs, its CPU clock can be read through the id that cpu_clock
// returns.
extern char** environ;

namespace slotarena::host {

// An empty result means success; a text means the system does not offer it and the caller may go
// on without. Other errors throw.
std::optional<std::string> become_subreaper() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) return std::nullopt;
  // Kernels before 3.4 and user-mode emulators (qemu-user) refuse it.
  if (errno == EINVAL) return std::string("prctl(PR_SET_CHILD_SUBREAPER): ") + std::strerror(errno);
  throw system_failure("prctl(PR_SET_CHILD_SUBREAPER)");
}

bool terminate_with_parent() {
  pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) throw system_failure("prctl(PR_SET_PDEATHSIG)");
  // The parent may have died before prctl took effect, and no signal would come for that;
  // comparing with the pid read beforehand reveals it.
  return getppid() == parent && parent != 1;
}

Started start(const std::vector<std::string>& argv, const StartOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  auto cleanup = [&] {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  };
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.capture_output) {
    // Close-on-exec keeps both ends out of other processes; the duplicate made at descriptor 1 in
    // the child does not carry the flag.
    if (pipe2(out, O_CLOEXEC) != 0) throw system_failure("pipe");
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.capture_error) {
    if (pipe2(err, O_CLOEXEC) != 0) throw system_failure("pipe");
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  }
  // Blocked and ignored signals outlive exec, so the child's mask is emptied and its dispositions
  // reset; otherwise it would be deaf to the SIGTERM this process has blocked for itself.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // The child's own pid becomes the group id, the value signal_group expects.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  cleanup();
  // As long as this process held a write end, the reader could not reach end of file.
  for (int fd : {out[1], err[1]})
    if (fd >= 0) close(fd);
  // The reader never waits on a pipe that a lingering process might hold.
  for (int fd : {out[0], err[0]})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (rc != 0) {
    for (int fd : {out[0], err[0]})
      if (fd >= 0) close(fd);
    // The error comes as the return value, while system_failure is called for errno-style errors;
    // it is stored only after the closes, which may alter errno.
    errno = rc;
    throw system_failure("cannot start " + argv[0]);
  }
  return {pid, out[0], err[0]};
}

std::optional<int> peek_ended_child() {
  siginfo_t info;
  // Stays 0 when waitid succeeds without an ended child, which tells "none yet" from a real pid.
  info.si_pid = 0;
  if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return std::nullopt;
  return info.si_pid;
}

// Waits if the child still runs, and retries when a signal interrupts the wait. The zeroed usage
// gives 0 CPU seconds if wait4 fails.
Exit reap(int pid) {
  int status = 0;
  rusage usage{};
  pid_t got;
  do got = wait4(pid, &status, 0, &usage);
  while (got < 0 && errno == EINTR);
  Exit e;
  e.pid = pid;
  if (got == pid) {
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    e.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  e.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return e;
}

void signal_process(int pid, int signal) {
  // Zero and negative numbers address groups or every process in kill, so the default pid of -1 in
  // Started is filtered out here.
  if (pid > 0) kill(pid, signal);
}

void signal_group(int pgid, int signal) {
  // A negative argument makes kill address the whole group.
  if (pgid > 0) kill(-pgid, signal);
}

// Checks before it looks at the deadline, so zero seconds still finds a child that has already
// ended.
std::optional<Exit> wait_child(int pid, double seconds) {
  double deadline = slotduel::os::monotonic_seconds() + seconds;
  double pause = 0.0002;
  for (;;) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return reap(pid);
    double left = deadline - slotduel::os::monotonic_seconds();
    if (left <= 0) return std::nullopt;
    // Polled: SIGCHLD is taken synchronously elsewhere, and an interrupt
    // taken here would be lost to the one who waits for it.
    sleep_for(std::min(pause, left));
    // The pauses are 0.2, 0.4, 0.8, 1.6 and 3.2 ms, then 5 ms each; the last one is shortened to
    // the time left.
    pause = std::min(pause * 2, 0.005);
  }
}

std::vector<int> child_processes(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", pid, pid);
  std::vector<int> out;
  // The 'e' closes the file on exec, so a process started meanwhile by another thread does not
  // inherit it.
  FILE* file = std::fopen(path, "re");
  if (!file) return out;
  int child;
  while (std::fscanf(file, "%d", &child) == 1) out.push_back(child);
  std::fclose(file);
  return out;
}

std::optional<CpuClock> cpu_clock(int pid) {
  clockid_t id;
  if (clock_getcpuclockid(pid, &id) != 0) return std::nullopt;
  return CpuClock{static_cast<int>(id)};
}

// Two readings give the CPU time used between them; once the process is gone the read fails and
// the result is empty.
std::optional<double> read_cpu_clock(CpuClock clock) {
  timespec t;
  if (clock_gettime(static_cast<clockid_t>(clock.id), &t) != 0) return std::nullopt;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace slotarena::host
