// A sandbox bounded as a whole: its control group (real groups, real
// bubblewrap) holds the memory, the CPU and the scratch space a player takes
// through many processes, names a memory kill from its own counter, and
// leaves nothing on the host; where no group can be made, the run says so
// once and keeps the per-process limits. Needs root, writable control groups
// and bubblewrap: without them these tests fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "arena/base/arena_failure.h"
#include "arena/host/control_groups.h"
#include "arena/host/files.h"
#include "arena/host/processes.h"
#include "arena/sandbox/sandbox_setup.h"
#include "arena_support.h"
#include "channel/os.h"

namespace slotarena::testing {
namespace {

using nlohmann::json;

const std::string kSandboxPlayers = SANDBOX_PLAYERS_DIR;

int mount_count() {
  std::istringstream mountinfo(read_text("/proc/self/mountinfo"));
  int n = 0;
  for (std::string line; std::getline(mountinfo, line);) ++n;
  return n;
}

// A control group of the test's own in each hierarchy, that the arena is
// started in: the arena makes its players' groups under it, apart from those
// of other runs on the machine, and it must be empty after the run.
struct TestGroup {
  std::vector<std::string> folders;
  TestGroup() {
    static int made = 0;
    auto found = host::find_group_roots();
    if (!found.roots) return;
    auto name = "slotarena-tests-" + std::to_string(getpid()) + "-" + std::to_string(++made);
    for (const auto& root : {found.roots->memory.path, found.roots->pids.path, found.roots->cpu.path}) {
      auto folder = root + "/" + name;
      if (std::find(folders.begin(), folders.end(), folder) == folders.end() && mkdir(folder.c_str(), 0755) == 0)
        folders.push_back(folder);
    }
  }
  ~TestGroup() {
    for (const auto& f : folders) rmdir(f.c_str());
  }
  // Shell words that move the shell into the group, before it execs.
  std::string enter() const {
    std::string words;
    for (const auto& f : folders) words += "echo $$ > " + quote(f + "/cgroup.procs") + " && ";
    return words;
  }
  std::vector<std::string> groups_left() const {
    std::vector<std::string> out;
    for (const auto& f : folders)
      for (const auto& e : std::filesystem::directory_iterator(f))
        if (e.is_directory()) out.push_back(e.path());
    return out;
  }
};

// A tournament of two players, each a program copied into its own folder,
// with a host temporary folder of its own that must stay empty.
struct Bounded {
  TempFolder root;
  TestGroup group;
  int mounts = mount_count();
  Bounded() {
    chmod(root.path.c_str(), 0755);
    for (const char* sub : {"a", "b", "tmp"}) std::filesystem::create_directory(root / sub);
  }
  void give(const char* player, const std::string& program) {
    auto to = root / player / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, to);
    chmod(to.c_str(), 0755);
  }
  // Without the check games: what the players do inside a game is tested,
  // and some never make a move.
  Result play(const std::string& a_cmd, const std::string& b_cmd, const std::string& flags,
              const std::string& as_user = "") {
    std::ofstream(root / "players.json")
        << json::array({{{"name", "a"}, {"cmd", a_cmd}, {"dir", root / "a"}},
                        {{"name", "b"}, {"cmd", b_cmd}, {"dir", root / "b"}}})
               .dump();
    return run("cd " + quote(root.path) + " && " + group.enter() + "TMPDIR=" + quote(root / "tmp") + " exec " +
               as_user + quote(kArena) + " tournament players.json --pairs 1 -j 1 --seed 7 --out run --no-player-check " +
               flags);
  }
  std::string stderr_of(const json& record, const char* name) const {
    int seat = record["seat0"] == name ? 0 : 1;
    const auto& file = record["players"][seat]["stderr"];
    return file.is_null() ? "" : read_text(root / ("run/" + file.get<std::string>()));
  }
  const json& player(const json& record, const char* name) const {
    return record["players"][record["seat0"] == name ? 0 : 1];
  }
  void expect_nothing_left() const {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!marked_processes().empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(marked_processes(), std::vector<int>{});
    EXPECT_TRUE(std::filesystem::is_empty(root / "tmp")) << "a player's scratch reached the host";
    EXPECT_FALSE(std::filesystem::exists("/tmp/fill")) << "a player's scratch reached the host";
    EXPECT_EQ(group.groups_left(), std::vector<std::string>{}) << "a control group outlived its game";
    EXPECT_EQ(mount_count(), mounts) << "a mount outlived its game";
  }
};

std::map<std::string, double> numbers_in(const std::string& text) {
  std::map<std::string, double> out;
  std::regex pair("([a-z]+) ([0-9.]+)");
  for (std::sregex_iterator it(text.begin(), text.end(), pair), end; it != end; ++it)
    out[(*it)[1]] = std::stod((*it)[2]);
  return out;
}

TEST(SandboxBounds, FindsThisProcesssGroupsInEitherVersion) {
  TempFolder t;
  std::filesystem::create_directories(t / "v2/user.slice/me");
  std::ofstream(t / "v2/user.slice/me/cgroup.controllers") << "cpuset cpu io memory pids\n";
  std::filesystem::create_directories(t / "v2only/x");
  std::ofstream(t / "v2only/x/cgroup.controllers") << "cpu pids\n";
  auto v1 = [&](int id, const std::string& controller, const std::string& root, const std::string& at) {
    return std::to_string(id) + " 23 0:" + std::to_string(id) + " " + root + " " + (t / at) +
           " rw,relatime - cgroup cgroup rw," + controller + "\n";
  };
  auto v2 = [&](const std::string& at) { return "42 23 0:42 / " + (t / at) + " rw - cgroup2 cgroup2 rw\n"; };
  struct Case {
    const char* name;
    std::string cgroup, mountinfo;
    std::string memory, pids, cpu;  // folder under t, or why not
    int version;
  };
  const Case cases[] = {
      {"version 1 beside an unused unified hierarchy (this machine's kind)",
       "4:memory:/api/7\n8:pids:/\n1:cpu,cpuacct:/\n0::/\n",
       v1(36, "memory", "/", "m") + v1(40, "pids", "/", "p") + v1(33, "cpu,cpuacct", "/", "c") + v2("u"), "m/api/7",
       "p", "c", 1},
      {"version 1 mounted from inside a container's group", "4:memory:/docker/abc/inner\n8:pids:/docker/abc\n1:cpu:/docker/abc\n",
       v1(36, "memory", "/docker/abc", "m") + v1(40, "pids", "/docker/abc", "p") + v1(33, "cpu", "/docker/abc", "c"),
       "m/inner", "p", "c", 1},
      {"version 2 only", "0::/user.slice/me\n", v2("v2"), "v2/user.slice/me", "v2/user.slice/me", "v2/user.slice/me",
       2},
      {"version 2 without memory offered", "0::/x\n", v2("v2only"), "no memory controller", "", "", 0},
      {"no control groups mounted", "0::/\n", "", "no memory controller", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(t / "cgroup") << c.cgroup;
    std::ofstream(t / "mountinfo") << c.mountinfo;
    auto found = host::find_group_roots(t / "cgroup", t / "mountinfo");
    if (c.version == 0) {
      EXPECT_FALSE(found.roots);
      EXPECT_NE(found.why_not.find(c.memory), std::string::npos) << found.why_not;
      continue;
    }
    ASSERT_TRUE(found.roots) << found.why_not;
    EXPECT_EQ(found.roots->memory.path, (t / c.memory));
    EXPECT_EQ(found.roots->pids.path, (t / c.pids));
    EXPECT_EQ(found.roots->cpu.path, (t / c.cpu));
    for (const auto* f : {&found.roots->memory, &found.roots->pids, &found.roots->cpu}) EXPECT_EQ(f->version, c.version);
  }
}

TEST(SandboxBounds, AGroupThatCannotBeMadeSaysWhereAndLeavesNothing) {
  host::GroupRoots unwritable{{"/proc/self", 1}, {"/proc/self", 1}, {"/proc/self", 1}};
  try {
    host::ControlGroup group(unwritable, "slotarena-test", {1 << 20, 8, 1});
    FAIL() << "a group was made under /proc/self";
  } catch (const ArenaFailure& f) {
    EXPECT_NE(f.text.find("/proc/self/slotarena-test"), std::string::npos) << f.text;
  }
}

// Six children of 40 MiB each against a sandbox of 100 MiB: the group's own
// high-water mark stays under its limit, and its counter says the kernel
// killed for memory.
TEST(SandboxBounds, MemoryThroughSixChildrenStaysUnderTheGroupsLimit) {
  Bounded b;
  b.give("a", kSandboxPlayers + "/memory_children");
  SandboxOptions options;
  options.enabled = true;
  options.limits.memory_bytes = 100 << 20;
  SeatSandbox sandbox(options, find_bubblewrap(), b.root / "a", {},
                      "slotarena-test-" + std::to_string(getpid()));
  ASSERT_EQ(sandbox.without_group(), "") << "this test needs writable control groups (root)";
  auto error = host::make_pipe();
  auto program = sandbox.program("./memory_children 6 40");
  program.error_fd = error.writer;
  auto started = slotduel::os::start_program(program);
  host::close_fd(error.writer);
  host::close_fd(started.to_child);
  auto exit = host::wait_child(started.pid, 120);
  ASSERT_TRUE(exit);
  auto said = host::read_all(error.reader);
  host::close_fd(error.reader);
  host::close_fd(started.from_child);
  EXPECT_EQ(exit->status, 1) << said;
  EXPECT_TRUE(sandbox.memory_killed());
  EXPECT_LE(sandbox.memory_peak(), options.limits.memory_bytes);
  EXPECT_GT(sandbox.memory_peak(), options.limits.memory_bytes / 2) << "the children never took their memory";
  EXPECT_EQ(sandbox.clean_up(), std::vector<std::string>{});
  auto found = host::find_group_roots();
  ASSERT_TRUE(found.roots);
  EXPECT_FALSE(std::filesystem::exists(found.roots->memory.path + "/slotarena-test-" + std::to_string(getpid())));
  b.expect_nothing_left();
}

TEST(SandboxBounds, APlayerIsBoundedAsAWholeAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::string program;  // given to player a, when not a shell command
    std::string command;
    std::string flags;
    const char* failure;
    const char* limit;
  };
  const Case cases[] = {
      {"memory through six children", kSandboxPlayers + "/memory_children", "./memory_children 6 40",
       "--limit-memory 100M", "crash", "memory"},
      {"says bad_alloc and leaves with 0", "", "echo 'std::bad_alloc' >&2; exit 0", "", "invalid_output", nullptr},
      {"fills its scratch, 25000 folders deep, one locked", kSandboxPlayers + "/fill_scratch",
       "./fill_scratch 25000", "--limit-memory 512M", "invalid_output", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bounded b;
    if (!c.program.empty()) b.give("a", c.program);
    b.give("b", kSandboxPlayers + "/winner");
    auto r = b.play(c.command, "./winner", c.flags);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
    for (const auto& rec : results_of(b.root / "run")) {
      const auto& a = b.player(rec, "a");
      EXPECT_EQ(a["failure"], c.failure) << a;
      EXPECT_EQ(a["limit"], c.limit ? json(c.limit) : json(nullptr)) << a;
      auto said = b.stderr_of(rec, "a");
      if (c.program.ends_with("fill_scratch")) {
        // Writes end where the sandbox's memory file systems do, far below
        // what the host's disk would have taken.
        auto n = numbers_in(said);
        ASSERT_EQ(n.count("tmp"), 1u) << said;
        EXPECT_LE(n["tmp"] + n["shm"], 512.0 * (1 << 20) * 3 / 4) << said;
        EXPECT_GT(n["tmp"], 0) << said;
        EXPECT_EQ(n["levels"], 25000) << said;
      }
    }
    b.expect_nothing_left();
  }
}

// Twelve busy children against one, at the same time: the kernel's CPU
// accounting shows the twelve held to one core, and the single child getting
// about as much CPU as all twelve together rather than a twelfth of it. The
// quota is given per 100 ms period, and a window that starts and ends
// inside periods can hold one period more than its length: 2 s of it, so
// that this adds at most 5% to the core measured (over 1 s it was 10%, the
// whole margin, and a busy machine's CI went past it).
TEST(SandboxBounds, TwelveBusyChildrenGetOneCoreAndDoNotStarveTheOpponent) {
  Bounded b;
  b.give("a", kSandboxPlayers + "/cpu_children");
  b.give("b", kSandboxPlayers + "/cpu_children");
  auto r = b.play("./cpu_children 12 2", "./cpu_children 1 2", "");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& rec : results_of(b.root / "run")) {
    auto busy = numbers_in(b.stderr_of(rec, "a")), single = numbers_in(b.stderr_of(rec, "b"));
    ASSERT_GT(busy["wall"], 0) << b.stderr_of(rec, "a");
    ASSERT_GT(single["wall"], 0) << b.stderr_of(rec, "b");
    double busy_cores = busy["cpu"] / busy["wall"], single_cores = single["cpu"] / single["wall"];
    EXPECT_LE(busy_cores, 1.1) << "twelve busy children took more than one core";
    // Unbounded, the single child gets a twelfth of what the twelve get;
    // the groups share alike, give or take a loaded machine's noise.
    EXPECT_GE(single_cores, 0.25 * busy_cores) << "the opponent was starved";
  }
  b.expect_nothing_left();
}

// A group that cannot be removed after its game (here it holds a group the
// test made in it while the game ran) is named in a warning, not dropped.
TEST(SandboxBounds, AGroupThatCannotBeRemovedIsNamedInAWarning) {
  Bounded b;
  ASSERT_FALSE(b.group.folders.empty()) << "this test needs writable control groups (root)";
  Result r;
  // The players wait until the test has made its group in the game's.
  const std::string wait = "while [ ! -e go ]; do sleep 0.01; done; exit 1";
  std::thread arena([&] { r = b.play(wait, wait, ""); });
  std::string held;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
       held.empty() && std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(std::chrono::milliseconds(10)))
    for (const auto& e : std::filesystem::directory_iterator(b.group.folders[0]))
      if (e.path().filename().string().find("-seat") != std::string::npos && mkdir((e.path() / "held").c_str(), 0755) == 0) {
        held = e.path();
        break;
      }
  std::ofstream(b.root / "a/go");
  std::ofstream(b.root / "b/go");
  arena.join();
  ASSERT_FALSE(held.empty()) << "no game's group appeared";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: cannot remove the control group " + held), std::string::npos) << r.err;
  EXPECT_EQ(rmdir((held + "/held").c_str()), 0);
  EXPECT_EQ(rmdir(held.c_str()), 0);
  b.expect_nothing_left();
}

// Run by a user who cannot make control groups, the run says so once, and
// its players keep their per-process limits: six children of 40 MiB each
// are not stopped by a 100 MiB limit of each process.
TEST(SandboxBounds, WithoutGroupsTheRunSaysSoOnceAndKeepsThePerProcessLimits) {
  ASSERT_EQ(geteuid(), 0u) << "this test runs the arena as nobody, which needs root";
  Bounded b;
  b.give("a", kSandboxPlayers + "/memory_children");
  b.give("b", kSandboxPlayers + "/winner");
  ASSERT_EQ(chown(b.root.path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown((b.root / "tmp").c_str(), 65534, 65534), 0);
  auto r = b.play("./memory_children 6 40", "./winner", "--sandbox --limit-memory 100M",
                  "setpriv --reuid=65534 --regid=65534 --clear-groups ");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string warning = "no control group";
  auto first = r.err.find(warning);
  ASSERT_NE(first, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning, first + 1), std::string::npos) << "said more than once:\n" << r.err;
  for (const auto& rec : results_of(b.root / "run")) {
    EXPECT_EQ(b.player(rec, "a")["limit"], json(nullptr));
    EXPECT_NE(b.stderr_of(rec, "a").find("0 of 6 children killed"), std::string::npos) << b.stderr_of(rec, "a");
  }
  b.expect_nothing_left();
}

}  // namespace
}  // namespace slotarena::testing
