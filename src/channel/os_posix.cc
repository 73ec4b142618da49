// POSIX implementation of the platform interface.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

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
// switches on purpose, the pipes to the players, keep failing with
// Sys_blocked_io.
std::vector<bool>& switched_to_nonblocking() {
  static std::vector<bool> switched;
  return switched;
}

bool waits_when_blocked(int fd) {
  const std::vector<bool>& switched = switched_to_nonblocking();
  bool switched_here = fd >= 0 && static_cast<std::size_t>(fd) < switched.size() && switched[static_cast<std::size_t>(fd)];
  return fd >= 0 && fd <= 2 && !switched_here;
}

// Waits, for as long as it takes, until fd is ready for `events`.
void wait_ready(int fd, short events) {
  pollfd watched{fd, events, 0};
  while (::poll(&watched, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

std::size_t read_some(int fd, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!waits_when_blocked(fd)) throw sys_blocked_io();
      wait_ready(fd, POLLIN);
      continue;
    }
    throw io_failure();
  }
}

std::size_t write_some(int fd, const char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::write(fd, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (waits_when_blocked(fd)) {
        wait_ready(fd, POLLOUT);
        continue;
      }
      if (size > 1) {
        size = 1;
        continue;
      }
      throw sys_blocked_io();
    }
    throw io_failure();
  }
}

void set_nonblock(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1)
    throw system_call_failure("set_nonblock");
  std::vector<bool>& switched = switched_to_nonblocking();
  if (static_cast<std::size_t>(fd) >= switched.size()) switched.resize(static_cast<std::size_t>(fd) + 1);
  switched[static_cast<std::size_t>(fd)] = true;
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

double now_seconds() {
  timeval tv;
  ::gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

SignalHandler ignore_broken_pipe() {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous);
  return previous.sa_handler;
}

SignalHandler ignore_broken_pipe_if_any() { return ignore_broken_pipe(); }

void require_broken_pipe_signal() {}

void restore_broken_pipe(SignalHandler previous) {
  struct sigaction restored {};
  restored.sa_handler = previous;
  sigemptyset(&restored.sa_mask);
  ::sigaction(SIGPIPE, &restored, nullptr);
}

ChildPipes start_command(const std::string& command) {
  int from_child[2], to_child[2];
  // The referee's ends are close-on-exec from birth, so no program started
  // later (the other player's) inherits them.
  if (::pipe2(from_child, O_CLOEXEC) == -1) throw system_call_failure("pipe");
  if (::pipe2(to_child, O_CLOEXEC) == -1) throw system_call_failure("pipe");
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = ::fork();
  if (pid == -1) throw system_call_failure("fork");
  if (pid == 0) {
    // The player program starts with the default broken-pipe behaviour,
    // whatever the referee has set around its own reads and writes.
    ::signal(SIGPIPE, SIG_DFL);
    // Move both ends above the standard descriptors first: when the referee
    // was started with descriptor 0 or 1 closed, a pipe end may hold that very
    // number. dup2 onto 0 and 1 then gives copies without close-on-exec.
    int input = ::fcntl(to_child[0], F_DUPFD_CLOEXEC, 3);
    int output = ::fcntl(from_child[1], F_DUPFD_CLOEXEC, 3);
    if (input == -1 || output == -1 || ::dup2(input, 0) == -1 || ::dup2(output, 1) == -1) ::_exit(127);
    ::execv("/bin/sh", const_cast<char* const*>(argv));
    // Nothing buffered belongs to the child: leave without flushing.
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  return {from_child[0], to_child[1]};
}

void write_unbuffered(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void end_process(int status) { ::_exit(status); }

std::vector<std::string> expand_words(std::vector<std::string> words) { return words; }

}  // namespace slotduel::os
