// Linux: prctl for the subreaper and the parent-death signal, posix_spawn for
// starting processes, sigtimedwait for signals, /proc for descendants.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "arena/base/arena_failure.h"
#include "arena/host/os.h"

// Starts, signals, waits for and ends processes on Linux, and wraps the pipes, files, clocks and
// host queries used around them. Signals are blocked once and then taken by wait_event or by an
// InterruptWatch thread, so no handler runs. A child started here stays a zombie until reap
// collects it; peek_ended_child and wait_child look first without collecting. The clean-up
// functions find their targets by walking the parent links in /proc from this process downwards.
// Many calls report failure through errno, so the order of calls before system_failure matters.
extern char** environ;

namespace slotarena::os {

namespace {

// Reads errno when called, so nothing that may change errno can stand between the failed call and
// this one.
ArenaFailure system_failure(const std::string& what) {
  return infrastructure_error(what + ": " + std::strerror(errno));
}

// The one set shared by take_signals_synchronously and wait_event: a signal waited for but not
// blocked would act by its default disposition instead of being returned.
sigset_t taken_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, s);
  return set;
}

// Processes as /proc shows them: parent and whether already a zombie.
struct ProcEntry {
  int parent;
  bool zombie;
};

// A snapshot built one process at a time, not an atomic one: a process that ends between readdir
// and read is skipped, and one that starts meanwhile may be absent.
std::map<int, ProcEntry> process_table() {
  std::map<int, ProcEntry> table;
  DIR* dir = opendir("/proc");
  if (!dir) return table;
  char path[64], buffer[512];
  while (auto* entry = readdir(dir)) {
    char* end;
    long pid = std::strtol(entry->d_name, &end, 10);
    // Only names that are a positive number throughout are processes; "self" or "meminfo" leave
    // characters behind the number and are passed over.
    if (*end != '\0' || pid <= 0) continue;
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    auto n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0) continue;
    buffer[n] = '\0';
    // The command name may hold anything, parentheses included: the fields
    // after it start behind the last ')'.
    char* close_paren = std::strrchr(buffer, ')');
    if (!close_paren) continue;
    char state;
    int parent;
    // For "42 (a) b) S 7 ..." the last ')' leaves " S 7 ...", which gives state 'S' and parent 7.
    if (std::sscanf(close_paren + 1, " %c %d", &state, &parent) != 2) continue;
    table[static_cast<int>(pid)] = {parent, state == 'Z'};
  }
  closedir(dir);
  return table;
}

void sleep_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

std::optional<std::string> become_subreaper() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) return std::nullopt;
  // Kernels before 3.4 and user-mode emulators (qemu-user) refuse it.
  if (errno == EINVAL) return std::string("prctl(PR_SET_CHILD_SUBREAPER): ") + std::strerror(errno);
  throw system_failure("prctl(PR_SET_CHILD_SUBREAPER)");
}

// Returns true only if the parent seen before the request is still the parent after it. The death
// signal covers only deaths after prctl, so a parent lost just before it shows up as a changed
// getppid; a parent of 1 means this process was already orphaned on entry.
bool terminate_with_parent() {
  pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) throw system_failure("prctl(PR_SET_PDEATHSIG)");
  return getppid() == parent && parent != 1;
}

// Threads inherit the mask of the thread that creates them, so this has to run before any other
// thread starts; an unblocked thread would be given the signal and the process would end by its
// default action.
void take_signals_synchronously() {
  auto set = taken_signals();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

// Pending signals of the same kind merge, so one Event::child may stand for several ended
// children: the caller should collect until peek_ended_child is empty. Zero seconds only checks
// what is already pending.
Event wait_event(double seconds) {
  auto set = taken_signals();
  siginfo_t info;
  for (;;) {
    int s;
    if (seconds < 0) {
      s = sigwaitinfo(&set, &info);
    } else {
      // Splits the seconds into whole seconds and nanoseconds: 1.25 becomes tv_sec 1 and tv_nsec
      // 250000000.
      timespec t{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
      s = sigtimedwait(&set, &info, &t);
    }
    if (s == SIGCHLD) return Event::child;
    if (s > 0) return Event::interrupt;
    if (errno == EAGAIN) return Event::timeout;
    if (errno != EINTR) throw system_failure("sigtimedwait");
  }
}

// Describes the child's descriptors, group and signal state first, then spawns it in one call.
// argv must hold at least the program, which is taken as a path and not looked up in PATH. The
// caller owns the returned read ends and has to reap the pid.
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
    // Both ends close on exec, so other processes started meanwhile do not hold the pipe open. The
    // copy that dup2 makes in the child at descriptor 1 loses that flag and survives.
    if (pipe2(out, O_CLOEXEC) != 0) throw system_failure("pipe");
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.capture_error) {
    if (pipe2(err, O_CLOEXEC) != 0) throw system_failure("pipe");
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  }
  // A blocked mask and ignored signals both pass through exec. Without these two flags the child
  // would inherit the signals blocked by take_signals_synchronously and could not be ended with
  // SIGTERM.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.new_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid, so signal_group can be given that
    // pid.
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
  // The pointers refer into argv's strings, which stay alive for the whole call; the array must
  // end in a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  cleanup();
  // The parent's copies of the write ends have to go, or the reader would never see end of file
  // after the child has ended.
  for (int fd : {out[1], err[1]})
    if (fd >= 0) close(fd);
  // The reader never waits on a pipe that a lingering process might hold.
  for (int fd : {out[0], err[0]})
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (rc != 0) {
    for (int fd : {out[0], err[0]})
      if (fd >= 0) close(fd);
    // posix_spawn returns its error instead of setting errno, and the close calls above may have
    // changed errno, so the code is put there last for system_failure.
    errno = rc;
    throw system_failure("cannot start " + argv[0]);
  }
  return {pid, out[0], err[0]};
}

// WNOWAIT leaves the child a zombie, so its pid cannot be reused before reap, and a second call
// may return the same child.
std::optional<int> peek_ended_child() {
  siginfo_t info;
  // With WNOHANG, waitid also succeeds when no child has ended; a pid that is still 0 tells that
  // case apart.
  info.si_pid = 0;
  if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return std::nullopt;
  return info.si_pid;
}

// Blocks until the child ends unless it already has. If wait4 fails, status and signal keep the
// defaults of Exit and the CPU time is 0, because usage starts out zeroed.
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
  // User time of 1 s 250000 us and system time of 0 s 500000 us add up to 1.75 seconds.
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  e.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return e;
}

// Collects ended children, dropping their results, and returns how many there were.
int reap_ended_except(const std::vector<int>& keep) {
  int count = 0;
  while (auto pid = peek_ended_child()) {
    bool kept = false;
    for (int k : keep) kept = kept || k == *pid;
    // peek_ended_child does not consume the child, so going on here would find the same kept one
    // again and never finish.
    if (kept) break;
    reap(*pid);
    ++count;
  }
  return count;
}

void signal_process(int pid, int signal) {
  // For kill, 0 means the caller's own group and -1 every process it may signal, so an unset pid
  // of -1 must not get through.
  if (pid > 0) kill(pid, signal);
}

void signal_group(int pgid, int signal) {
  if (pgid > 0) kill(-pgid, signal);
}

namespace {

struct Descendant {
  int pid;
  bool zombie;
};

// Turns the parent links into lists of children and walks them from this process down, so
// grandchildren are found as well. The process itself is not in the result.
std::vector<Descendant> descendants_of_self() {
  auto table = process_table();
  std::map<int, std::vector<int>> children;
  for (const auto& [pid, entry] : table) children[entry.parent].push_back(pid);
  std::vector<Descendant> out;
  std::vector<int> frontier{static_cast<int>(getpid())};
  while (!frontier.empty()) {
    int pid = frontier.back();
    frontier.pop_back();
    for (int child : children[pid]) {
      // The child came from a key of the table, so this lookup finds an existing entry.
      out.push_back({child, table[child].zombie});
      frontier.push_back(child);
    }
  }
  return out;
}

}  // namespace

std::vector<int> descendants() {
  std::vector<int> live;
  for (const auto& d : descendants_of_self())
    if (!d.zombie) live.push_back(d.pid);
  return live;
}

// Each round reaps what has ended, takes a new snapshot and signals what still lives: SIGTERM once
// per pid until the grace time is over, SIGKILL in every round after it. Returns only when no
// descendant is left, zombies included. It reaps any child and drops the result, so no one else
// may still be waiting for an Exit.
void end_descendants(double grace_seconds) {
  // A process can start another just as it is told to end (a shell between
  // fork and exec): each one gets SIGTERM as it appears, not only those
  // there at first.
  std::set<int> told;
  double deadline = monotonic_seconds() + grace_seconds;
  double pause = 0.0002;
  for (;;) {
    while (auto pid = peek_ended_child()) reap(*pid);
    // Zombies count too: an ended grandchild is reparented to us, and
    // reaped here, only once its parent is gone.
    auto all = descendants_of_self();
    if (all.empty()) return;
    bool late = monotonic_seconds() >= deadline;
    for (const auto& d : all) {
      if (d.zombie) continue;
      if (late)
        signal_process(d.pid, SIGKILL);
      else if (told.insert(d.pid).second)
        signal_process(d.pid, SIGTERM);
    }
    // Orphans are reparented to us only as their parents end: poll briefly
    // rather than wait for a signal that a grandchild never sends us.
    sleep_for(pause);
    // The pauses run 0.2, 0.4, 0.8 ms and so on up to 12.8 ms, then stay at 20 ms: quick when
    // processes end at once, cheap when they linger.
    pause = std::min(pause * 2, 0.02);
  }
}

// Appends all that can be read now. True means the descriptor is still open but has nothing more
// at the moment; false means end of file or a read error. On a blocking descriptor it returns only
// at one of those two.
bool read_available(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    auto n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Reads until end of file, so it waits as long as any process holds the write end.
std::string read_all(int fd) {
  std::string out;
  int flags = fcntl(fd, F_GETFL);
  // With O_NONBLOCK still set, as start and make_pipe leave it, read_available would stop at the
  // first empty moment and the rest would be lost.
  if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  read_available(fd, out);
  return out;
}

void close_fd(int fd) {
  if (fd >= 0) close(fd);
}

// O_APPEND puts each write at the current end of the file, whatever was written through other
// descriptors in between.
int open_append(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw run_files_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

// Writes the text as given and adds no newline, so the caller supplies it. A write may take only
// part: if 60 of 100 bytes go out, the next one starts at byte 60 with the remaining 40.
void append_line(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw run_files_error(std::string("cannot write a result: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

// The size is the number of bytes to keep from the start of the file.
void truncate_file(const std::string& path, long long size) {
  if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
    throw run_files_error("cannot cut the torn last line of " + path + ": " + std::strerror(errno));
}

Pipe make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw system_failure("pipe");
  // Only the read end is non-blocking; a writer still waits when the pipe is full.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return {ends[0], ends[1]};
}

// Redirects descriptor 2 for the whole process, all threads included, until the destructor puts
// the old one back. Nested objects must therefore end in reverse order. The given fd stays with
// the caller.
StandardErrorAs::StandardErrorAs(int fd) {
  // The copy gets a number of 3 or above, so it cannot land in a closed standard slot, and it
  // closes on exec, so started processes do not inherit it.
  saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
  if (saved_ < 0 || dup2(fd, 2) < 0) throw system_failure("dup2");
}

StandardErrorAs::~StandardErrorAs() {
  dup2(saved_, 2);
  close(saved_);
}

namespace {

// SIGCHLD is left out on purpose: a watching thread that took it would keep wait_event from
// learning of an ended child.
sigset_t interrupting_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
  return set;
}

}  // namespace

// The callback runs on the watching thread, at most once, so what it touches must be fit for use
// from another thread. The signals must already be blocked in every thread, or sigwaitinfo may
// never see them.
InterruptWatch::InterruptWatch(std::function<void()> on_interrupt) {
  thread_ = std::thread([this, on_interrupt = std::move(on_interrupt)] {
    auto set = interrupting_signals();
    int s;
    do s = sigwaitinfo(&set, nullptr);
    while (s < 0);
    // The destructor's own SIGHUP only ends the wait.
    if (stopping_) return;
    // Set before the callback, so code woken by it already finds fired() true.
    fired_ = true;
    on_interrupt();
  });
}

InterruptWatch::~InterruptWatch() {
  // Must come before the signal: the thread reads this flag as soon as it wakes and would
  // otherwise take the SIGHUP for a real interrupt.
  stopping_ = true;
  // Directed at the thread, so no other waiter can take it; harmless when the
  // thread has already returned.
  pthread_kill(thread_.native_handle(), SIGHUP);
  // Also waits for a callback that is still running, so the callback must not destroy this object
  // or wait for the thread that does.
  thread_.join();
}

// Works from a single snapshot and neither waits nor reaps, unlike end_descendants, which repeats
// until nothing is left.
void kill_descendants() {
  for (const auto& d : descendants_of_self())
    if (!d.zombie) kill(d.pid, SIGKILL);
}

// Looks at the child at least once, even with zero seconds, and once more after the last sleep
// before giving up.
std::optional<Exit> wait_child(int pid, double seconds) {
  double deadline = monotonic_seconds() + seconds;
  double pause = 0.0002;
  for (;;) {
    siginfo_t info;
    info.si_pid = 0;
    // WNOWAIT only looks; reap then collects the zombie without blocking and gets its CPU usage
    // too.
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return reap(pid);
    double left = deadline - monotonic_seconds();
    if (left <= 0) return std::nullopt;
    // Polled: SIGCHLD is taken synchronously elsewhere, and an interrupt
    // taken here would be lost to the one who waits for it.
    sleep_for(std::min(pause, left));
    pause = std::min(pause * 2, 0.005);
  }
}

// Lists direct children only. A process that is gone gives the same empty list as one without
// children.
std::vector<int> child_processes(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", pid, pid);
  std::vector<int> out;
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

std::optional<double> read_cpu_clock(CpuClock clock) {
  timespec t;
  if (clock_gettime(static_cast<clockid_t>(clock.id), &t) != 0) return std::nullopt;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Returns the descriptors that poll reports; an empty list means a timeout, an interrupted wait or
// an error. A negative time waits without limit, and 0.25 seconds become 250 ms. Negative
// descriptors are ignored by poll and are never ready.
std::vector<int> wait_readable(const std::vector<int>& fds, double seconds) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  int rc = poll(polled.data(), polled.size(), seconds < 0 ? -1 : static_cast<int>(seconds * 1000));
  std::vector<int> ready;
  if (rc <= 0) return ready;
  // Any event counts, not just POLLIN: a pipe whose writers are gone reports a hang-up, and the
  // caller has to read it to find the end of file.
  for (const auto& p : polled)
    if (p.revents) ready.push_back(p.fd);
  return ready;
}

std::string own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw infrastructure_error("cannot find slotarena's own executable: " + ec.message());
  return path.string();
}

int process_id() { return static_cast<int>(getpid()); }

int core_count() {
  cpu_set_t set;
  // Counts the CPUs this process may run on, so a process bound to 4 of 16 cores gets 4. The call
  // fails when the kernel's mask does not fit cpu_set_t; the number of online processors serves
  // then.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

bool is_terminal(int fd) { return isatty(fd) == 1; }

std::string host_name() {
  // The zeroed buffer and the size one short keep the name terminated even if it is cut off.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string current_directory() { return std::filesystem::current_path().string(); }

// Counts from an arbitrary start and does not jump when the wall clock is set, so only differences
// between two readings mean anything.
double monotonic_seconds() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string utc_now() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  tm parts;
  gmtime_r(&t.tv_sec, &parts);
  char text[96];
  // tm counts years from 1900 and months from 0, hence the additions. Milliseconds are cut, not
  // rounded: 987654321 ns prints as .987.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, t.tv_nsec / 1000000);
  return text;
}

// Replaces an existing value. Processes started afterwards see it, because start passes on
// environ.
void set_environment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

bool running_as_root() { return geteuid() == 0; }

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    auto end = dirs.find(':', start);
    auto dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Empty and relative entries are skipped, so the result is absolute: "/usr/bin::bin:/opt"
    // tries only /usr/bin and /opt.
    if (!dir.empty() && dir.front() == '/') {
      auto candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

// mkdtemp fills in the X's inside pattern itself and creates the folder with access for its owner
// alone, which is why another user needs the chown. A negative owner keeps the folder with the
// current user; otherwise the number serves as both user and group id.
std::string make_private_folder(int owner) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  std::string pattern = (ec ? std::string("/tmp") : base.string()) + "/slotarena-sandbox-XXXXXX";
  if (!mkdtemp(pattern.data())) throw system_failure("cannot make a sandbox's /tmp");
  if (owner >= 0 && chown(pattern.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)) != 0) {
    // Built before rmdir, which could overwrite the errno of the failed chown.
    auto failure = system_failure("cannot hand a sandbox's /tmp to its user");
    rmdir(pattern.c_str());
    throw failure;
  }
  return pattern;
}

// Clean-up at best effort: errors are dropped, and a folder that does not exist is not one.
void remove_folder(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace slotarena::os
