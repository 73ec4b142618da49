// The top-level report ends the process, so it runs in a forked child whose
// standard error (and one stand-in player pipe) the test reads back.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "channel/out_stream.h"
#include "frontend/entry.h"

namespace slotduel {
namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

struct Report {
  std::string err;     // what reached the standard error stream
  std::string player;  // what reached the player pipe
  int status = -1;
};

// In the child: text pending (unflushed) on standard error and on a player
// pipe, then report_uncaught with `f`.
Report report_in_child(const Failure& f) {
  int err[2], player[2];
  if (::pipe(err) != 0 || ::pipe(player) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err[1], 2);
    ::close(err[0]);
    ::close(player[0]);
    StreamSet match_streams;
    OutStream& to_player = match_streams.open_out_stream(player[1]);
    output_string(to_player, "1\nI\n0\n");
    output_string(standard_error(), "Exception: Sys_blocked_io\n");
    report_uncaught(f, match_streams);
  }
  ::close(err[1]);
  ::close(player[1]);
  Report r;
  r.err = read_all(err[0]);
  r.player = read_all(player[0]);
  ::close(err[0]);
  ::close(player[0]);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

TEST(ReportUncaught, FlushesEverythingThenReportsTheTopLevelForm) {
  const std::string long_text(300, 'x');
  struct Case {
    Failure failure;
    std::string form;
  };
  const std::vector<Case> cases = {
      {failure("say \"hi\"\\\t"), "Failure(\"say \"hi\"\\\t\")"},
      {failure(long_text), ("Failure(\"" + long_text).substr(0, 255)},
      {out_of_memory(), "Out_of_memory"},
      {assert_failure("src/referee/turn.cc", 61, 4), "Assert_failure(\"src/referee/turn.cc\", 61, 4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    Report r = report_in_child(c.failure);
    EXPECT_EQ(r.err, "Exception: Sys_blocked_io\nFatal error: exception " + c.form + "\n");
    EXPECT_EQ(r.player, "1\nI\n0\n");
    EXPECT_EQ(r.status, 2);
  }
}

}  // namespace
}  // namespace slotduel
