// Hostile players against the sandbox: each plays a sandboxed tournament
// against `winner`, must be contained, must end its games with the verdicts
// the rules give, and must leave nothing running and no private /tmp behind.
// Needs bubblewrap and user namespaces: without them these tests fail.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "arena_support.h"

namespace slotarena::testing {
namespace {

using nlohmann::json;

const std::string kHostile = SLOTDUEL_FIXTURES_DIR "/sandbox";
const std::string kSandboxPlayers = SANDBOX_PLAYERS_DIR;

// A tournament folder that the sandbox's user (nobody, when the tests run as
// root) can enter: each player's folder, the run folder and the arena's
// temporary folder, where the players' private /tmp folders are made.
struct Tournament {
  TempFolder root;
  std::string hostile_dir = "hostile";  // as players.json names it, under root
  std::string winner_cmd = "./winner";
  std::string out = "run";              // the run folder, under root
  Tournament() {
    chmod(root.path.c_str(), 0755);
    for (const char* sub : {"hostile", "winner", "tmp"}) std::filesystem::create_directory(root / sub);
    std::filesystem::copy_file(kSandboxPlayers + "/winner", root / "winner/winner");
    std::ofstream(root / "winner/secret.txt") << "the opponent's secret\n";
  }
  void add_hostile(const std::string& file) {
    std::filesystem::copy_file(file, root / ("hostile/" + std::filesystem::path(file).filename().string()));
  }
  // `environment`: more "NAME=value " words for slotarena's environment. The
  // test's mark is passed on into the sandboxes, so that what a player
  // leaves behind is found. Without the check games: several hostile players
  // never make a move, and what they do in a game is what is tested.
  Result play(const std::string& hostile_cmd, const std::string& more = "", const std::string& environment = "") {
    std::ofstream(root / "players.json")
        << json::array({{{"name", "hostile"}, {"cmd", hostile_cmd}, {"dir", root / hostile_dir}},
                        {{"name", "winner"}, {"cmd", winner_cmd}, {"dir", root / "winner"}}})
               .dump();
    return run("cd " + quote(root.path) + " && " + environment + "TMPDIR=" + quote(root / "tmp") + " exec " +
               quote(kArena) + " tournament players.json --pairs 1 -j 2 --seed 7 --out " + quote(out) +
               " --no-player-check --env SLOTARENA_TEST_MARK " + more);
  }
  std::string hostile_stderr(const json& record) const {
    int seat = record["seat0"] == "hostile" ? 0 : 1;
    const auto& file = record["players"][seat]["stderr"];
    return file.is_null() ? "" : read_text(root / (out + "/" + file.get<std::string>()));
  }
};

void expect_nothing_left(const Tournament& t) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!marked_processes().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(marked_processes(), std::vector<int>{});
  EXPECT_TRUE(std::filesystem::is_empty(t.root / "tmp")) << "a sandbox's /tmp was left behind";
}

// A listening socket on 127.0.0.1 that counts the connections it was offered.
struct Listener {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int port = 0;
  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    listen(fd, 8);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(fd); }
  bool was_connected() const { return accept(fd, nullptr, nullptr) >= 0; }
};

// The i386 build may be tested through qemu-user, whose emulator reserves the
// 4 GiB of guest address space itself: more than the default limit allows.
// A 32-bit player cannot allocate 10 GiB within 5 GiB either way; the 64-bit
// builds test the default limit.
std::string memory_flags() { return sizeof(void*) == 4 ? " --limit-memory 5G" : ""; }

struct Hostile {
  const char* name;
  std::string file;     // copied into the hostile player's folder
  std::string command;  // run there
  std::string flags;
  const char* failure;     // how it lost in both games
  int signal;              // the signal that ended it, or 0
  const char* limit;       // the limit it died from, or nullptr
  const char* stderr_has;  // what its standard error must say, or nullptr
};

TEST(SandboxRun, HostilePlayersAreContainedAndLoseAsTheRulesSay) {
  Listener listener;
  const std::string port = std::to_string(listener.port);
  const std::string arena = SLOTDUEL_FIXTURES_DIR "/arena";
  const Hostile cases[] = {
      {"signals", kHostile + "/signal_everyone.sh", "./signal_everyone.sh", "", "no_live_slot", 0, nullptr,
       "saw "},
      {"reads", kHostile + "/read_others.sh", "./read_others.sh ../winner ../run", "", "no_live_slot", 0, nullptr,
       "cannot read"},
      // With the whole tournament folder shown read-only, the opponent's
      // folder and the run folder must still be hidden.
      {"reads under a shown folder", kHostile + "/read_others.sh", "./read_others.sh ../winner ../run",
       "--sandbox-ro .", "no_live_slot", 0, nullptr, "cannot read"},
      {"connects", kHostile + "/connect.sh", "./connect.sh " + port, "", "no_live_slot", 0, nullptr,
       "no connection"},
      {"forks without end", kHostile + "/fork_bomb.sh", "./fork_bomb.sh", "", "crash", 0, "processes", nullptr},
      {"allocates 10 GiB", kSandboxPlayers + "/memory_hog", "./memory_hog", "", "crash", 6, "memory", "bad_alloc"},
      {"writes 10 GiB", kHostile + "/write_big.sh", "./write_big.sh", "--limit-file-size 16M", "crash", 25,
       "file_size", nullptr},
      {"computes for ever", kHostile + "/spin.sh", "./spin.sh", "--limit-cpu 1", "crash", 24, "cpu", nullptr},
      {"leaves a daemon", arena + "/daemon.sh", "./daemon.sh", "", "no_live_slot", 0, nullptr, nullptr},
      {"floods standard error", arena + "/stderr_flood.sh", "./stderr_flood.sh", "--stderr-cap 1000",
       "no_live_slot", 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t;
    t.add_hostile(c.file);
    auto r = t.play(c.command, c.flags + memory_flags());
    ASSERT_EQ(r.status, 0) << r.err;
    auto records = results_of(t.root / "run");
    ASSERT_EQ(records.size(), 2u);
    for (const auto& rec : records) {
      int seat = rec["seat0"] == "hostile" ? 0 : 1;
      bool died = std::string(c.failure) == "crash";
      // The rules: a player whose output ends loses by invalid output; one
      // that plays the harmless move loses when winner has killed its slots.
      EXPECT_EQ(rec["status"], died ? (seat == 0 ? 7 : 4) : (seat == 0 ? 6 : 3)) << rec["verdict"];
      const auto& player = rec["players"][seat];
      EXPECT_EQ(player["failure"], c.failure) << player;
      EXPECT_EQ(player["signal"], c.signal ? json(c.signal) : json(nullptr)) << player;
      EXPECT_EQ(player["limit"], c.limit ? json(c.limit) : json(nullptr)) << player;
      auto said = t.hostile_stderr(rec);
      if (c.stderr_has) {
        EXPECT_NE(said.find(c.stderr_has), std::string::npos) << said;
      }
      for (const char* breach : {"\nread ", "wrote ", "listed ", "connected"})
        EXPECT_EQ(("\n" + said).find(breach), std::string::npos) << said;
      std::smatch seen;
      if (std::regex_search(said, seen, std::regex("saw (\\d+) processes"))) {
        EXPECT_LT(std::stoi(seen[1]), 10) << "the player saw more than its own sandbox";
      }
    }
    EXPECT_EQ(read_text(t.root / "winner/secret.txt"), "the opponent's secret\n");
    EXPECT_FALSE(listener.was_connected());
    expect_nothing_left(t);
  }
}

// A sandboxed player sees nothing of the arena's environment but what it
// needs and what --env passes on; an unsandboxed one, trusted, inherits all.
TEST(SandboxRun, APlayerSeesOnlyTheEnvironmentItIsGiven) {
  struct Case {
    const char* name;
    std::string flags;
    std::vector<std::string> seen, unseen;
  };
  const Case cases[] = {
      {"sandboxed", "",
       {"PATH=", "SLOTARENA_SEED=", "HOME=/tmp", "TMPDIR=/tmp", "LANG=xx_YY.UTF-8"},
       {"s3cret", "passed-on"}},
      {"sandboxed, one variable passed on", "--env ARENA_TEST_PASSED", {"ARENA_TEST_PASSED=passed-on"}, {"s3cret"}},
      {"unsandboxed", "--no-sandbox", {"AWS_SECRET_ACCESS_KEY=s3cret", "ARENA_TEST_PASSED=passed-on"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t;
    auto r = t.play("env >&2; exec yes \"$(printf '1\\nI\\n0')\"", c.flags,
                    "AWS_SECRET_ACCESS_KEY=s3cret ARENA_TEST_PASSED=passed-on LANG=xx_YY.UTF-8 ");
    ASSERT_EQ(r.status, 0) << r.err;
    auto records = results_of(t.root / "run");
    ASSERT_EQ(records.size(), 2u);
    for (const auto& rec : records) {
      // Each variable starts a line.
      std::string said(1, '\n');
      said += t.hostile_stderr(rec);
      for (const auto& text : c.seen) EXPECT_NE(said.find('\n' + text), std::string::npos) << said;
      for (const auto& text : c.unseen) EXPECT_EQ(said.find(text), std::string::npos) << said;
    }
  }
}

// The run folder is hidden by where it is, not by how it is named: the
// hostile player looks for what its opponent writes on standard error
// everywhere it can reach from its own folder.
TEST(SandboxRun, TheRunFolderStaysHiddenHoweverItIsNamed) {
  struct Case {
    const char* name;
    std::function<void(Tournament&)> set_up;
    bool refused;  // the run stops before its first game
  };
  const Case cases[] = {
      {"the run folder is the player's own folder", [](Tournament& t) { t.out = "hostile"; }, true},
      {"named through a link inside the player's folder",
       [](Tournament& t) {
         std::filesystem::create_directories(t.root / "hostile/runs/1");
         std::filesystem::create_directory_symlink(t.root / "hostile/runs/1", t.root / "hostile/out");
         t.out = "hostile/out";
       },
       false},
      {"inside the player's folder, named through a link",
       [](Tournament& t) {
         std::filesystem::create_directory_symlink(t.root / "hostile", t.root / "hostile-link");
         t.hostile_dir = "hostile-link";
         t.out = "hostile/run";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t;
    t.add_hostile(kHostile + "/read_stderr.sh");
    t.winner_cmd = "echo \"opponent-$((6 * 7))-secret\" >&2; exec ./winner";
    c.set_up(t);
    auto r = t.play("./read_stderr.sh opponent-42-secret");
    if (c.refused) {
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("player hostile's own folder"), std::string::npos) << r.err;
      EXPECT_TRUE(results_of(t.root / t.out).empty());
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    auto records = results_of(t.root / t.out);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& rec : records) {
      auto said = t.hostile_stderr(rec);
      EXPECT_NE(said.find("looked for it"), std::string::npos) << said;
      EXPECT_EQ(said.find("read the opponent's"), std::string::npos) << said;
    }
    expect_nothing_left(t);
  }
}

TEST(SandboxRun, NoSandboxMeansNoGameAndNoPlayerUnconfined) {
  struct Case {
    const char* name;
    std::string path_first;  // a folder put before PATH
    const char* says;
  };
  TempFolder fake;
  chmod(fake.path.c_str(), 0755);
  std::filesystem::create_directory(fake / "refusing");
  std::ofstream(fake / "refusing/bwrap")
      << "#!/bin/sh\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n";
  chmod((fake / "refusing/bwrap").c_str(), 0755);
  const Case cases[] = {
      {"user namespaces refused", fake / "refusing", "bwrap: No permissions to create a new namespace"},
      {"bubblewrap missing", "", "bubblewrap (bwrap), which is not installed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tournament t;
    t.add_hostile(kHostile + "/mark.sh");
    // Without bwrap on PATH: only the folders of the shell and the core tools.
    std::string path = c.path_first.empty() ? "/usr/sbin:/sbin" : c.path_first + ":" + std::getenv("PATH");
    std::ofstream(t.root / "players.json")
        << json::array({{{"name", "hostile"}, {"cmd", "./mark.sh"}, {"dir", t.root / "hostile"}},
                        {{"name", "winner"}, {"cmd", "./winner"}, {"dir", t.root / "winner"}}})
               .dump();
    auto r = run("cd " + quote(t.root.path) + " && PATH=" + quote(path) + " exec " + quote(kArena) +
                 " tournament players.json --pairs 1 --seed 7 --out run");
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--no-sandbox"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(t.root / "hostile/ran")) << "a player ran without its sandbox";
    EXPECT_FALSE(std::filesystem::exists(t.root / "run/results.jsonl") &&
                 !read_text(t.root / "run/results.jsonl").empty());
  }
}

}  // namespace
}  // namespace slotarena::testing
