// Programs started directly (the arena's way): the limits, the user and the
// signal mask the child takes before its program runs, read back by the
// program itself.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "channel/os.h"

namespace slotduel {
namespace {

struct Ran {
  std::string output;
  int status = -1;
};

Ran run(const os::ProgramStart& program) {
  auto pipes = os::start_program(program);
  ::close(pipes.to_child);
  Ran ran;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipes.from_child, buffer, sizeof buffer)) > 0;) ran.output.append(buffer, n);
  ::close(pipes.from_child);
  int status = 0;
  ::waitpid(pipes.pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

// The kernel's own account of the child's limits and ids.
os::ProgramStart reporting(int user) {
  os::ProgramStart program;
  program.argv = {"/bin/sh", "-c",
                  "grep -E '^Max (cpu time|file size|core file size)' /proc/self/limits; "
                  "echo uid $(id -u) gid $(id -g) groups $(id -G)"};
  program.user = user;
  return program;
}

TEST(ProgramStart, TheChildTakesEachLimitWithItsSoftAndHardValues) {
  using R = os::ProgramStart::Resource;
  auto program = reporting(-1);
  program.limits = {{R::cpu_seconds, 600, 601},
                    {R::file_size, 16u << 20, 16u << 20},
                    {R::core_size, 0, 0}};
  auto ran = run(program);
  EXPECT_EQ(ran.status, 0);
  for (const char* line : {"Max cpu time              600                  601                  seconds",
                           "Max file size             16777216             16777216             bytes",
                           "Max core file size        0                    0                    bytes"})
    EXPECT_NE(ran.output.find(line), std::string::npos) << line << "\nin:\n" << ran.output;
}

TEST(ProgramStart, RootGivesUpEveryIdAndGroupOthersCannotAsk) {
  auto ran = run(reporting(65534));
  if (::geteuid() == 0) {
    EXPECT_EQ(ran.status, 0);
    EXPECT_NE(ran.output.find("uid 65534 gid 65534 groups 65534\n"), std::string::npos) << ran.output;
  } else {
    // Nothing runs when the child cannot become that user.
    EXPECT_EQ(ran.status, 127);
    EXPECT_EQ(ran.output.find("uid"), std::string::npos) << ran.output;
  }
}

TEST(ProgramStart, NoSignalStaysBlockedInTheChild) {
  sigset_t taken, before;
  sigemptyset(&taken);
  sigaddset(&taken, SIGTERM);
  sigaddset(&taken, SIGCHLD);
  ::pthread_sigmask(SIG_BLOCK, &taken, &before);
  os::ProgramStart program;
  program.argv = {"/usr/bin/grep", "^SigBlk", "/proc/self/status"};
  auto ran = run(program);
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  EXPECT_EQ(ran.output, "SigBlk:\t0000000000000000\n");
}

TEST(ProgramStart, NoInterpreterStandsBetween) {
  os::ProgramStart program;
  // A word the shell would split or expand arrives as it is.
  program.argv = {"/usr/bin/printf", "%s|", "a b", "$HOME", "*"};
  EXPECT_EQ(run(program).output, "a b|$HOME|*|");
}

}  // namespace
}  // namespace slotduel
