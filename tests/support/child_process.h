// Starting a program as a child of the test and collecting what it leaves:
// the one runner under the tests' helpers (the referee over pipes, with its
// log in a file, in a match under an alarm; slotarena through the shell).
// Each standard stream goes where the test says; the child ends by itself, by
// an alarm it carries, or by SIGKILL once the test's deadline has passed. The
// deadlines only guard against a hang; they measure nothing.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace slotduel::testing {

// Where one standard stream of the child goes.
struct Redirect {
  enum class To {
    inherit,     // the test's own
    null,        // /dev/null
    closed,      // no descriptor at all
    pipe,        // a pipe whose other end the test keeps (ChildProcess::in, out, err)
    capture,     // an unnamed file, read once the child has ended: a program the
                 // child leaves running (a player) cannot hold the test up
    file,        // the file at `path`: read as input, created or truncated as output
    descriptor,  // the test's open descriptor `fd`
  };
  To to = To::inherit;
  std::string path;
  int fd = -1;

  static Redirect null() { return {To::null, {}, -1}; }
  static Redirect closed() { return {To::closed, {}, -1}; }
  static Redirect pipe() { return {To::pipe, {}, -1}; }
  static Redirect capture() { return {To::capture, {}, -1}; }
  static Redirect file(std::string path) { return {To::file, std::move(path), -1}; }
  static Redirect descriptor(int fd) { return {To::descriptor, {}, fd}; }
};

struct ChildSpec {
  std::string path;                // what to execv
  std::vector<std::string> words;  // its whole argument vector, word 0 first
  Redirect in, out, err;
  // Further descriptors, each opened read-only on a file (as with 7<file).
  std::vector<std::pair<int, std::string>> read_files;
  // The broken-pipe signal: as the test has it (which exec keeps when it is
  // ignored), at its default, or ignored.
  enum class SigPipe { inherit, by_default, ignored } sigpipe = SigPipe::inherit;
  unsigned alarm_seconds = 0;  // an alarm ends the child after this; 0 for none
};

// A started child (pid -1 when it could not be started) and the test's ends
// of its pipes (-1 for a stream that is no pipe).
struct ChildProcess {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int err = -1;
  int captured_out = -1;
  int captured_err = -1;
};

// How a child ended.
struct ChildEnd {
  int wait_status = 0;
  bool killed = false;  // by the test, at its deadline
  long peak_kb = 0;     // peak resident memory (ru_maxrss)
  std::string out;      // the captured streams
  std::string err;

  bool exited() const { return WIFEXITED(wait_status); }
  int exit_status() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }
  int signal() const { return WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0; }
  // The exit status, or 128 + the signal that ended the child, as a shell says.
  int shell_status() const { return WIFSIGNALED(wait_status) ? 128 + signal() : exit_status(); }
};

namespace child_detail {

inline void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// An unnamed file, closed on exec in the test (another thread's child must not
// inherit it).
inline int unnamed_file() {
  std::FILE* file = std::tmpfile();
  if (!file) return -1;
  int fd = ::fcntl(::fileno(file), F_DUPFD_CLOEXEC, 3);
  std::fclose(file);
  return fd;
}

inline std::string read_all_from_start(int fd) {
  std::string text;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

// What the parent prepares for a piped or captured stream before fork: the
// child's end and the test's.
struct Prepared {
  int child_end = -1;
  int parent_end = -1;
  bool ok = true;
};

inline Prepared prepare(const Redirect& r, bool is_input) {
  Prepared p;
  if (r.to == Redirect::To::pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, -1, false};
    p.child_end = is_input ? fds[0] : fds[1];
    p.parent_end = is_input ? fds[1] : fds[0];
  } else if (r.to == Redirect::To::capture) {
    p.child_end = unnamed_file();
    p.parent_end = ::fcntl(p.child_end, F_DUPFD_CLOEXEC, 3);
    p.ok = p.child_end >= 0 && p.parent_end >= 0;
  }
  return p;
}

// In the child, between fork and exec: only calls that are safe there.
inline bool redirect_in_child(const Redirect& r, const Prepared& p, int target) {
  int fd = -1;
  switch (r.to) {
    case Redirect::To::inherit: return true;
    case Redirect::To::closed: ::close(target); return true;
    case Redirect::To::null: fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY); break;
    case Redirect::To::file:
      fd = target == 0 ? ::open(r.path.c_str(), O_RDONLY) : ::open(r.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      break;
    case Redirect::To::descriptor:
      return ::dup2(r.fd, target) == target;
    case Redirect::To::pipe:
    case Redirect::To::capture:
      return ::dup2(p.child_end, target) == target;  // dup2 clears close-on-exec
  }
  if (fd < 0 || ::dup2(fd, target) != target) return false;
  if (fd != target) ::close(fd);
  return true;
}

}  // namespace child_detail

inline ChildProcess start_child(const ChildSpec& spec) {
  using namespace child_detail;
  ChildProcess child;
  Prepared in = prepare(spec.in, true), out = prepare(spec.out, false), err = prepare(spec.err, false);
  std::vector<char*> argv;
  for (const std::string& w : spec.words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  if (in.ok && out.ok && err.ok) child.pid = ::fork();
  if (child.pid == 0) {
    // A descriptor the test passes in (a log pipe's end) stays open until
    // every stream is in place, then only its copy is left.
    if (!redirect_in_child(spec.in, in, 0) || !redirect_in_child(spec.out, out, 1) ||
        !redirect_in_child(spec.err, err, 2))
      ::_exit(126);
    for (const Redirect* r : {&spec.in, &spec.out, &spec.err})
      if (r->to == Redirect::To::descriptor && r->fd > 2) ::close(r->fd);
    for (const auto& [target, path] : spec.read_files) {
      int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0 || ::dup2(fd, target) != target) ::_exit(126);
      if (fd != target) ::close(fd);
    }
    if (spec.sigpipe == ChildSpec::SigPipe::by_default) ::signal(SIGPIPE, SIG_DFL);
    if (spec.sigpipe == ChildSpec::SigPipe::ignored) ::signal(SIGPIPE, SIG_IGN);
    if (spec.alarm_seconds > 0) ::alarm(spec.alarm_seconds);
    ::execv(spec.path.c_str(), argv.data());
    ::_exit(127);
  }
  for (Prepared* p : {&in, &out, &err}) close_if_open(p->child_end);
  if (child.pid <= 0) {
    for (Prepared* p : {&in, &out, &err}) close_if_open(p->parent_end);
    child.pid = -1;
    return child;
  }
  child.in = in.parent_end;
  (spec.out.to == Redirect::To::pipe ? child.out : child.captured_out) = out.parent_end;
  (spec.err.to == Redirect::To::pipe ? child.err : child.captured_err) = err.parent_end;
  return child;
}

// Writes `input` to the child's standard input pipe (then closes it) while
// reading its output pipes to their end, until `deadline`. False when the
// deadline came first; the pipes are closed either way.
inline bool exchange(ChildProcess& child, std::string_view input, std::string& out, std::string& err,
                     std::chrono::steady_clock::time_point deadline) {
  using child_detail::close_if_open;
  if (child.in >= 0) ::fcntl(child.in, F_SETFL, ::fcntl(child.in, F_GETFL) | O_NONBLOCK);
  if (input.empty()) close_if_open(child.in);
  bool in_time = true;
  while (child.out >= 0 || child.err >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (child.out >= 0) fds[n++] = {child.out, POLLIN, 0};
    if (child.err >= 0) fds[n++] = {child.err, POLLIN, 0};
    if (child.in >= 0) fds[n++] = {child.in, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      in_time = false;
      break;
    }
    if (::poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == child.in) {
        ssize_t w = ::write(child.in, input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<std::size_t>(w));
        if (input.empty() || (w < 0 && errno != EAGAIN && errno != EINTR)) close_if_open(child.in);
        continue;
      }
      char buffer[65536];
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      bool is_out = fds[i].fd == child.out;
      if (r <= 0) {
        close_if_open(is_out ? child.out : child.err);
        continue;
      }
      (is_out ? out : err).append(buffer, static_cast<std::size_t>(r));
    }
  }
  for (int* fd : {&child.in, &child.out, &child.err}) close_if_open(*fd);
  return in_time;
}

// Waits for the child to end, killing it once `limit_seconds` (0: no limit)
// have passed since `started`, and reads what it left in the captured
// streams. Pipes the test still holds stay open.
inline ChildEnd wait_child(ChildProcess& child, double limit_seconds = 0,
                           std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now()) {
  ChildEnd end;
  if (child.pid <= 0) {
    end.wait_status = 127 << 8;  // never started: what a shell says of a command it cannot run
    return end;
  }
  rusage usage{};
  for (;;) {
    pid_t done = ::wait4(child.pid, &end.wait_status, limit_seconds > 0 ? WNOHANG : 0, &usage);
    if (done == child.pid || (done < 0 && errno != EINTR)) break;
    if (done != 0) continue;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (elapsed > limit_seconds && !end.killed) {
      ::kill(child.pid, SIGKILL);
      end.killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  end.peak_kb = usage.ru_maxrss;
  for (auto [fd, text] : {std::pair{&child.captured_out, &end.out}, std::pair{&child.captured_err, &end.err}}) {
    if (*fd < 0) continue;
    *text = child_detail::read_all_from_start(*fd);
    child_detail::close_if_open(*fd);
  }
  return end;
}

}  // namespace slotduel::testing
