// Runs the real program as a child process with a fixed word 0, feeding it
// standard input through a pipe and collecting both output streams, so that
// transcripts do not depend on where the program was built.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "program_under_test.h"
#include "support/child_process.h"

namespace slotduel::testing {

struct ProgramRun {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + signal number
  bool hung = false;  // killed after the safety deadline
};

// A child started with three pipes. The parent keeps the ends it talks over.
using Child = ChildProcess;

inline Child start_program(const std::vector<std::string>& args, std::string_view word0 = "slotduel") {
  // A child whose input is closed early must not take the test binary down.
  ::signal(SIGPIPE, SIG_IGN);
  ProgramCommand command = program_command(std::string(word0), args);
  ChildSpec spec{command.path, command.words, Redirect::pipe(), Redirect::pipe(), Redirect::pipe(), {}, {}, 0};
  spec.sigpipe = ChildSpec::SigPipe::by_default;  // ignored signals would stay ignored across exec
  return start_child(spec);
}

inline int wait_status(pid_t pid) {
  Child child;
  child.pid = pid;
  return wait_child(child).shell_status();
}

// Runs the program to its end. The deadline only guards against a hang (a
// program waiting for input that will never come); it measures nothing.
inline ProgramRun run_program(const std::vector<std::string>& args, std::string_view input,
                              std::string_view word0 = "slotduel") {
  ProgramRun run;
  Child child = start_program(args, word0);
  if (child.pid <= 0) return run;
  if (!exchange(child, input, run.out, run.err, std::chrono::steady_clock::now() + program_deadline())) {
    ::kill(child.pid, SIGKILL);
    run.hung = true;
  }
  run.status = wait_child(child).shell_status();
  return run;
}

}  // namespace slotduel::testing
