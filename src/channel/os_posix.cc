// POSIX implementation of the platform interface (Linux: pipe2, ppoll,
// close_range, prctl).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <grp.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "channel/os.h"
#include "common/failure.h"

namespace slotduel::os {

const bool is_win32 = false;

namespace {

// The position of an error number in the fixed list of error names that
// Unix.Unix_error prints; the first match counts, so EAGAIN wins over an
// EWOULDBLOCK with the same number. -1 when the error is not in the list.
int error_code_position(int error) {
  static const int names[] = {
      E2BIG, EACCES, EAGAIN, EBADF, EBUSY, ECHILD, EDEADLK, EDOM, EEXIST, EFAULT, EFBIG, EINTR,
      EINVAL, EIO, EISDIR, EMFILE, EMLINK, ENAMETOOLONG, ENFILE, ENODEV, ENOENT, ENOEXEC, ENOLCK,
      ENOMEM, ENOSPC, ENOSYS, ENOTDIR, ENOTEMPTY, ENOTTY, ENXIO, EPERM, EPIPE, ERANGE, EROFS,
      ESPIPE, ESRCH, EXDEV, EWOULDBLOCK, EINPROGRESS, EALREADY, ENOTSOCK, EDESTADDRREQ, EMSGSIZE,
      EPROTOTYPE, ENOPROTOOPT, EPROTONOSUPPORT, ESOCKTNOSUPPORT, EOPNOTSUPP, EPFNOSUPPORT,
      EAFNOSUPPORT, EADDRINUSE, EADDRNOTAVAIL, ENETDOWN, ENETUNREACH, ENETRESET, ECONNABORTED,
      ECONNRESET, ENOBUFS, EISCONN, ENOTCONN, ESHUTDOWN, ETOOMANYREFS, ETIMEDOUT, ECONNREFUSED,
      EHOSTDOWN, EHOSTUNREACH, ELOOP, EOVERFLOW};
  for (int i = 0; i < static_cast<int>(sizeof names / sizeof names[0]); ++i)
    if (names[i] == error) return i;
  return -1;
}

Failure system_call_failure(const char* call) { return unix_error(error_code_position(errno), call); }

Failure io_failure() { return sys_error(std::strerror(errno)); }

// The status flags of a descriptor belong to its open file description,
// which a player program shares for the standard error it inherits: a player
// can switch the referee's standard error to non-blocking mode behind its
// back, and a write that would block would then fail the referee's own log
// (and end the process with status 2). The standard descriptors are waited on
// instead, unless the referee switched them itself; the descriptors that it
// switches on purpose, the pipes to the players, keep failing.
bool waits_when_blocked(int fd, bool switched) { return fd >= 0 && fd <= 2 && !switched; }

// Waits, for as long as it takes, until fd is ready for `events`.
void wait_ready(int fd, short events) {
  pollfd watched{fd, events, 0};
  while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
  }
}

// The broken-pipe disposition each write would have seen had it been switched
// around every write to a player, kept here once take_over_broken_pipe has
// set the real one to ignore: whether the signal would end the process
// outside the writers (it was the default), and how many BrokenPipeIgnored
// scopes are open.
std::atomic<bool> taken_over{false};
std::atomic<bool> signal_would_end_process{false};
std::atomic<int> ignoring_scopes{0};

// A write has failed with EPIPE: where the signal would have ended the
// process, it ends it now, by the signal, as the kernel would have.
void end_by_broken_pipe_if_due() {
  if (!taken_over || !signal_would_end_process || ignoring_scopes > 0) return;
  ::signal(SIGPIPE, SIG_DFL);
  ::raise(SIGPIPE);
  // Still here: the signal is blocked, and the write fails as it would have.
  ::signal(SIGPIPE, SIG_IGN);
}

void (*set_broken_pipe(void (*handler)(int)))(int) {
  struct sigaction wanted {}, previous {};
  wanted.sa_handler = handler;
  sigemptyset(&wanted.sa_mask);
  ::sigaction(SIGPIPE, &wanted, &previous);
  return previous.sa_handler;
}

}  // namespace

std::size_t read_some(int fd, char* buffer, std::size_t size, bool switched) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waits_when_blocked(fd, switched)) return would_block;
      wait_ready(fd, POLLIN);
      continue;
    }
    throw io_failure();
  }
}

std::size_t write_some(int fd, const char* data, std::size_t size, bool switched) {
  for (;;) {
    ssize_t n = ::write(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (waits_when_blocked(fd, switched)) {
        wait_ready(fd, POLLOUT);
        continue;
      }
      if (size > 1) {
        size = 1;
        continue;
      }
      throw sys_blocked_io();
    }
    if (errno == EPIPE) end_by_broken_pipe_if_due();
    throw io_failure();
  }
}

void set_nonblock(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1)
    throw system_call_failure("set_nonblock");
}

bool wait_readable(int fd, double seconds) {
  // poll rather than select: select cannot watch a descriptor numbered 1024
  // or above, and a referee started with many descriptors open gets such
  // numbers. The timeout keeps select's whole seconds and microseconds.
  long whole = static_cast<long>(seconds);
  long micros = static_cast<long>(1000000.0 * (seconds - static_cast<double>(whole)));
  timespec timeout{whole, micros * 1000};
  pollfd watched{fd, POLLIN, 0};
  int n = ::ppoll(&watched, 1, &timeout, nullptr);
  if (n < 0) throw system_call_failure("select");
  // End of file and a closed writer count as readable, as with select.
  return n > 0;
}

double monotonic_seconds() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void take_over_broken_pipe() {
  void (*previous)(int) = set_broken_pipe(SIG_IGN);
  signal_would_end_process = previous == SIG_DFL;
  taken_over = true;
}

BrokenPipeIgnored::BrokenPipeIgnored() {
  if (taken_over) {
    ++ignoring_scopes;
  } else {
    previous_ = set_broken_pipe(SIG_IGN);
    switched_ = true;
  }
}

BrokenPipeIgnored::~BrokenPipeIgnored() {
  if (switched_)
    set_broken_pipe(previous_);
  else
    --ignoring_scopes;
}

void ignore_broken_pipe_for_good() {
  set_broken_pipe(SIG_IGN);
  signal_would_end_process = false;
}

void require_broken_pipe_signal() {}

namespace {

// Becomes `user` in every id, with no supplementary group: what root asks
// before starting a program that must not keep root's rights.
bool become_user(int user) {
  auto id = static_cast<uid_t>(user);
  return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 && ::setresuid(id, id, id) == 0;
}

__rlimit_resource_t resource_number(ProgramStart::Resource resource) {
  switch (resource) {
    case ProgramStart::Resource::cpu_seconds: return RLIMIT_CPU;
    case ProgramStart::Resource::file_size: return RLIMIT_FSIZE;
    case ProgramStart::Resource::core_size: return RLIMIT_CORE;
  }
  return RLIMIT_CORE;
}

// What the child does between fork and exec beyond the descriptors; only
// async-signal-safe calls there. The limits are resolved before the fork,
// 64 bits wide even in a 32-bit build.
struct ChildSetup {
  bool unblock_signals = false;
  int user = -1;
  std::vector<std::pair<__rlimit_resource_t, rlimit64>> limits;
  std::vector<int> join_groups;
};

// Done first in the child, before its descriptors are moved or closed, and
// while it may still write where the program's user may not.
bool join_groups(const ChildSetup& setup) {
  for (int fd : setup.join_groups)
    if (::write(fd, "0", 1) != 1) return false;
  return true;
}

bool apply(const ChildSetup& setup) {
  if (setup.unblock_signals) {
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) return false;
  }
  for (const auto& [resource, limit] : setup.limits)
    if (::setrlimit64(resource, &limit) != 0) return false;
  return setup.user == -1 || become_user(setup.user);
}

void close_both(const int (&ends)[2]) {
  ::close(ends[0]);
  ::close(ends[1]);
}

ChildPipes start_child(const char* path, char* const* argv, int error_fd, const ChildSetup& setup,
                       char* const* environment = ::environ) {
  int from_child[2], to_child[2];
  // The referee's ends are close-on-exec from birth, so no program started
  // later (the other player's) inherits them.
  if (::pipe2(from_child, O_CLOEXEC) == -1) throw system_call_failure("pipe");
  if (::pipe2(to_child, O_CLOEXEC) == -1) {
    Failure f = system_call_failure("pipe");
    close_both(from_child);
    throw f;
  }
  pid_t pid = ::fork();
  if (pid == -1) {
    Failure f = system_call_failure("fork");
    close_both(from_child);
    close_both(to_child);
    throw f;
  }
  if (pid == 0) {
    // The player program starts with the default broken-pipe behaviour,
    // whatever the referee has set for its own writes.
    ::signal(SIGPIPE, SIG_DFL);
    if (!join_groups(setup)) {
      static const char message[] = "cannot join the program's control group\n";
      write_unbuffered(2, {message, sizeof message - 1});
      ::_exit(127);
    }
    // Move the ends above the standard descriptors first: when the referee
    // was started with descriptor 0 or 1 closed, a pipe end may hold that very
    // number. dup2 onto 0, 1 and 2 then gives copies without close-on-exec.
    // The referee's own standard error is simply kept.
    int input = ::fcntl(to_child[0], F_DUPFD_CLOEXEC, 3);
    int output = ::fcntl(from_child[1], F_DUPFD_CLOEXEC, 3);
    int error = error_fd == 2 ? 2 : ::fcntl(error_fd, F_DUPFD_CLOEXEC, 3);
    if (input == -1 || output == -1 || error == -1 || ::dup2(input, 0) == -1 || ::dup2(output, 1) == -1 ||
        (error != 2 && ::dup2(error, 2) == -1))
      ::_exit(127);
    // Whatever else the referee inherited (`slotduel match a b 7<file`) would
    // be open in both players, one offset shared: a channel between them.
    if (::close_range(3, ~0U, 0) == -1) {
      rlimit limit{};
      int top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                    ? static_cast<int>(limit.rlim_cur)
                    : 65536;
      for (int fd = 3; fd < top; ++fd) ::close(fd);
    }
    if (!apply(setup)) {
      static const char message[] = "cannot set the limits or the user of the program\n";
      write_unbuffered(2, {message, sizeof message - 1});
      ::_exit(127);
    }
    ::execve(path, argv, environment);
    // Nothing buffered belongs to the child: leave without flushing.
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  return {from_child[0], to_child[1], pid};
}

}  // namespace

ChildPipes start_command(const std::string& command, int error_fd) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  return start_child("/bin/sh", const_cast<char* const*>(argv), error_fd, {});
}

ChildPipes start_program(const ProgramStart& program) {
  std::vector<char*> words;
  for (const auto& word : program.argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  ChildSetup setup;
  setup.unblock_signals = true;
  setup.user = program.user;
  setup.join_groups = program.join_groups;
  for (const auto& l : program.limits)
    setup.limits.push_back({resource_number(l.resource), rlimit64{l.soft, l.hard}});
  if (!program.environment) return start_child(words[0], words.data(), program.error_fd, setup);
  std::vector<char*> environment;
  for (const auto& entry : *program.environment) environment.push_back(const_cast<char*>(entry.c_str()));
  environment.push_back(nullptr);
  return start_child(words[0], words.data(), program.error_fd, setup, environment.data());
}

void close_descriptor(int fd) { ::close(fd); }

void write_unbuffered(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void end_process(int status) { ::_exit(status); }

void seal_process() {
  // A player running as the same user could otherwise open the referee's end
  // of the other player's pipe through /proc/<referee>/fd and write moves
  // into it. The players themselves become dumpable again when they exec.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

ExpandedWords expand_words(std::vector<std::string> words) { return {std::move(words), {}, true}; }

}  // namespace slotduel::os
