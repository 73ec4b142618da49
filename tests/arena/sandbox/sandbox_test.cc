// What a sandbox hides, which limit a player that ended early died from, and
// the process limit the player's own shell sets.
#include "arena/sandbox/sandbox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

namespace slotarena {
namespace {

TEST(Sandbox, HidesWhatAPlayerCouldOtherwiseSeeAndNothingOfItsOwn) {
  struct Case {
    const char* name;
    std::string dir;
    std::vector<std::string> read_only, candidates, hidden;
  };
  const Case cases[] = {
      {"elsewhere: nothing to hide", "/t/a", {}, {"/t/b", "/t/run"}, {}},
      {"inside its folder", "/t/a", {}, {"/t/a/run", "/t/b"}, {"/t/a/run"}},
      {"inside a shown folder", "/t/a", {"/t"}, {"/t/b", "/t/run", "/t/a"}, {"/t/b", "/t/run"}},
      {"its own folder, or one above it, stays", "/t/a/b", {"/t"}, {"/t/a", "/t/a/b/", "/t/a/b"}, {}},
      {"a name that merely starts the same", "/t/a", {}, {"/t/ab", "/t/a/"}, {}},
      {"the whole system shown", "/t/a", {"/"}, {"/srv/b"}, {"/srv/b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths_to_hide(c.dir, c.read_only, c.candidates), c.hidden);
  }
}

// Links on this made-up host: /t/link-a -> /t/a, /t/a/out -> /t/a/runs/1,
// /opt/rt -> /t (a runtime folder that is a link to a folder above).
std::string resolve_made_up(const std::string& path) {
  const std::pair<std::string, std::string> links[] = {
      {"/t/link-a", "/t/a"}, {"/t/a/out", "/t/a/runs/1"}, {"/opt/rt", "/t"}};
  for (const auto& [link, target] : links)
    if (path == link || path.starts_with(link + "/")) return target + path.substr(link.size());
  return path;
}

TEST(Sandbox, CoversAPrivatePathByWhereItLeadsWhereverAMountShowsIt) {
  struct Case {
    const char* name;
    std::string dir;
    std::vector<std::string> read_only, shown, private_paths, covered;
  };
  const Case cases[] = {
      {"the run folder named through a link inside the player's folder", "/t/a", {}, {}, {"/t/a/out"},
       {"/t/a/runs/1"}},
      {"the player's folder named through a link", "/t/link-a", {}, {}, {"/t/a/run", "/t/b"}, {"/t/link-a/run"}},
      {"a read-only folder named through a link", "/t/a", {"/opt/rt"}, {}, {"/t/run", "/t/b"},
       {"/opt/rt/run", "/opt/rt/b"}},
      {"shown by two mounts", "/t/a", {"/t"}, {}, {"/t/a/run"}, {"/t/a/run"}},
      {"a system folder", "/t/a", {}, {"/usr", "/etc"}, {"/usr/local/run"}, {"/usr/local/run"}},
      {"one inside another: covered with it", "/t/a", {"/t"}, {}, {"/t/run", "/t/run/b"}, {"/t/run"}},
      {"its own folder through a link stays", "/t/a", {"/t"}, {}, {"/t/link-a", "/t/b"}, {"/t/b"}},
      {"elsewhere: nothing to cover", "/t/a", {}, {"/usr"}, {"/srv/run", "/t/b"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths_to_cover(c.dir, c.read_only, c.shown, c.private_paths, resolve_made_up), c.covered);
  }
}

TEST(Sandbox, NamesTheLimitFromTheSignalOrTheRuntimesOwnWords) {
  struct Case {
    std::optional<int> signal;
    double cpu;
    std::string standard_error;
    std::optional<std::string> limit;
  };
  const SandboxLimits limits;  // 600 CPU seconds
  const Case cases[] = {
      {SIGXCPU, 12, "", "cpu"},
      {SIGKILL, 601, "", "cpu"},  // it took SIGXCPU and went on
      {SIGKILL, 3, "", std::nullopt},
      {SIGXFSZ, 0, "", "file_size"},
      {SIGABRT, 0, "terminate called after throwing an instance of 'std::bad_alloc'\n", "memory"},
      {std::nullopt, 0, "Traceback (most recent call last):\nMemoryError\n", "memory"},
      {std::nullopt, 0, "fatal error: runtime: out of memory\n", "memory"},
      {std::nullopt, 0, "./bot.sh: 4: Cannot fork\n", "processes"},
      {std::nullopt, 0, "BlockingIOError: [Errno 11] Resource temporarily unavailable\n", "processes"},
      {SIGSEGV, 0, "nothing about limits\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard_error);
    EXPECT_EQ(limit_hit(limits, {c.signal, true, c.cpu, false, c.standard_error}), c.limit);
  }
}

// A control group's own counter decides memory; a player that leaves with
// status 0 was killed by nothing, whatever it printed.
TEST(Sandbox, NamesMemoryFromTheGroupsCounterAndNothingForAPlayerThatLeftCleanly) {
  struct Case {
    const char* name;
    SandboxEnd end;
    std::optional<std::string> limit;
  };
  const SandboxLimits limits;
  const Case cases[] = {
      {"killed by the kernel, silently", {SIGKILL, true, 0, true, ""}, "memory"},
      {"a child killed, then it gave up", {std::nullopt, true, 0, true, ""}, "memory"},
      {"printed bad_alloc and left with 0", {std::nullopt, false, 0, false, "std::bad_alloc\n"}, std::nullopt},
      {"printed cannot fork and left with 0", {std::nullopt, false, 0, false, "Cannot fork\n"}, std::nullopt},
      {"killed for another reason", {SIGKILL, true, 0, false, ""}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(limit_hit(limits, c.end), c.limit);
  }
}

// The shells players are run with spell the process limit differently (bash
// -u, dash -p); either way the command runs under both limits, with its
// words as they were, as the shell's child.
TEST(Sandbox, ThePlayersShellSetsItsLimitsWhicheverShellItIs) {
  SandboxLimits limits;
  limits.processes = 37;
  limits.memory_bytes = std::uint64_t{5} << 30;
  for (std::string shell : {"/bin/dash", "/bin/bash"}) {
    auto command = with_shell_limits(
        "grep -E '^Max (processes|address space)' /proc/self/limits; echo \"$0\" 'a  b' $$; "
        "/bin/sh -c 'echo $PPID'",
        limits);
    std::string quoted;
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    FILE* pipe = ::popen((shell + " -c '" + quoted + "' word0").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << shell;
    // The last line: the last program is the shell's child, not the shell
    // itself (bash would otherwise exec it), so it is never the sandbox's
    // first process.
    auto shell_pid = output.substr(output.rfind(" ") + 1);
    shell_pid = shell_pid.substr(0, shell_pid.find('\n') + 1);
    EXPECT_EQ(output, "Max processes             37                   37                   processes \n"
                      "Max address space         5368709120           5368709120           bytes     \n"
                      "word0 a  b " + shell_pid + shell_pid)
        << shell;
  }
}

}  // namespace
}  // namespace slotarena
