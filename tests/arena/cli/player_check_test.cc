// End-to-end: the check game each player plays before the first game of a
// run. A player that cannot start or move stops the run before any game,
// named with the end of its standard error and the likely fix.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "arena_support.h"

namespace slotarena::testing {
namespace {

using nlohmann::json;

const std::string kSandboxPlayers = SANDBOX_PLAYERS_DIR;

struct Broken {
  const char* name;
  std::string command;            // the first player's, beside a good one
  std::vector<std::string> says;  // what the run's standard error must hold
};

// Without a sandbox: programs that do not start, or start and make no move.
TEST(PlayerCheck, APlayerThatCannotStartOrMoveStopsTheRunBeforeAnyGame) {
  TempFolder dir;
  std::ofstream(dir / "plain.sh") << "#!/bin/sh\n";
  const Broken cases[] = {
      {"not found", "./no-such-player", {"player no-such-player failed", "not found", "does not exist"}},
      {"not executable", dir / "plain.sh", {"player plain.sh failed", "permission denied", "chmod +x"}},
      {"dies at once", "echo 'about to fail' >&2; exec ./crash.sh", {"player echo failed", "(signal 11)", "about to fail"}},
      {"writes no move", "echo nonsense", {"player echo failed", "its first output was not a move"}},
      {"says nothing", "./silent.sh", {"player silent.sh failed", "no move within 5 s", "flushes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder out;
    auto r = run("cd " + quote(kPlayers) + " && exec " + quote(kArena) + " duel " + quote(c.command) + " " +
                 quote(kExamples + "/winner") + " -n 1 --out " + quote(out.path));
    EXPECT_EQ(r.status, 4) << r.err;
    for (const auto& said : c.says) EXPECT_NE(r.err.find(said), std::string::npos) << said << " in\n" << r.err;
    EXPECT_EQ(r.err.find("player winner failed"), std::string::npos) << r.err;
    EXPECT_TRUE(read_text(out / "results.jsonl").empty()) << "a game was played";
  }
}

// The first run of a newcomer: a sandboxed tournament whose program lies in
// the system's temporary folder, outside the player's folder, which the
// sandbox's private /tmp hides.
TEST(PlayerCheck, AProgramTheSandboxHidesIsNamedWithTheFolderToShow) {
  TempFolder root, elsewhere;
  for (const auto& folder : {root.path, elsewhere.path}) chmod(folder.c_str(), 0755);
  std::filesystem::create_directory(root / "players");
  std::filesystem::copy_file(kSandboxPlayers + "/winner", elsewhere / "winner");
  // Plays the harmless move every turn: short games against winner.
  std::ofstream(root / "players/harmless.sh") << "#!/bin/sh\nexec yes \"$(printf '1\\nI\\n0')\"\n";
  chmod((root / "players/harmless.sh").c_str(), 0755);
  std::ofstream(root / "players.json")
      << json::array({{{"name", "hidden"}, {"cmd", elsewhere / "winner"}, {"dir", root / "players"}},
                      {{"name", "shown"}, {"cmd", "./harmless.sh"}, {"dir", root / "players"}}})
             .dump();
  auto r = run("cd " + quote(root.path) + " && exec " + quote(kArena) + " tournament players.json --out run");
  EXPECT_EQ(r.status, 4) << r.err;
  for (const std::string& said : {std::string("player hidden failed its check game"), std::string("not found"),
                                  "add --sandbox-ro " + elsewhere.path})
    EXPECT_NE(r.err.find(said), std::string::npos) << said << " in\n" << r.err;
  EXPECT_EQ(r.err.find("player shown"), std::string::npos) << r.err;
  EXPECT_TRUE(read_text(root / "run/results.jsonl").empty()) << "a game was played";
  EXPECT_EQ(r.out.find("rating"), std::string::npos) << r.out;

  r = run("cd " + quote(root.path) + " && exec " + quote(kArena) + " tournament players.json --out run --sandbox-ro " +
          quote(elsewhere.path));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(results_of(root / "run").size(), 2u);
}

}  // namespace
}  // namespace slotarena::testing
