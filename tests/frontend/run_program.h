// Runs the real program as a child process with a fixed word 0, feeding it
// standard input through a pipe and collecting both output streams, so that
// transcripts do not depend on where the program was built.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "program_under_test.h"

namespace slotduel::testing {

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + signal number
  bool hung = false;  // killed after the safety deadline
};

// A child started with three pipes. The parent keeps the ends it talks over.
struct Child {
  pid_t pid = -1;
  int in = -1;   // the child's standard input, write end
  int out = -1;  // the child's standard output, read end
  int err = -1;  // the child's standard error, read end
};

inline Child start_program(const std::vector<std::string>& args, std::string_view word0 = "slotduel") {
  // A child whose input is closed early must not take the test binary down.
  ::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  ProgramCommand command = program_command(std::string(word0), args);
  std::vector<char*> argv;
  for (std::string& w : command.words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);  // ignored signals would stay ignored across exec
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execv(command.path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  return {pid, in[1], out[0], err[0]};
}

inline int wait_status(pid_t pid) {
  int raw = 0;
  while (::waitpid(pid, &raw, 0) == -1 && errno == EINTR) {
  }
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Runs the program to its end. The deadline only guards against a hang (a
// program waiting for input that will never come); it measures nothing.
inline ProgramRun run_program(const std::vector<std::string>& args, std::string_view input,
                              std::string_view word0 = "slotduel") {
  ProgramRun run;
  Child child = start_program(args, word0);
  if (child.pid <= 0) return run;
  ::fcntl(child.in, F_SETFL, ::fcntl(child.in, F_GETFL) | O_NONBLOCK);
  if (input.empty()) {
    ::close(child.in);
    child.in = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + program_deadline();
  while (child.out >= 0 || child.err >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    if (child.out >= 0) fds[n++] = {child.out, POLLIN, 0};
    if (child.err >= 0) fds[n++] = {child.err, POLLIN, 0};
    if (child.in >= 0) fds[n++] = {child.in, POLLOUT, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(child.pid, SIGKILL);
      run.hung = true;
      break;
    }
    if (::poll(fds, n, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == child.in) {
        ssize_t w = ::write(child.in, input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<std::size_t>(w));
        if (input.empty() || (w < 0 && errno != EAGAIN && errno != EINTR)) {
          ::close(child.in);
          child.in = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      bool is_out = fds[i].fd == child.out;
      if (r <= 0) {
        ::close(fds[i].fd);
        (is_out ? child.out : child.err) = -1;
        continue;
      }
      (is_out ? run.out : run.err).append(buffer, static_cast<std::size_t>(r));
    }
  }
  for (int fd : {child.in, child.out, child.err})
    if (fd >= 0) ::close(fd);
  run.status = wait_status(child.pid);
  return run;
}

}  // namespace slotduel::testing
