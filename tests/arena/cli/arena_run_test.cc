// End-to-end: the real slotarena against scripted players.
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "arena_support.h"

// Drives the arena program through shell commands and checks what comes out: exit status, printed
// text, game records, report.json and processes still alive. A duel test builds its command with
// duel(), plays it with run() and reads the output folder back with results_of(). Where a live
// arena must be signalled, the test spawns it itself, polls until play is far enough along, and
// reaps it before looking at the folder. Output folders are temporary, because running into a
// folder that already holds a plan resumes that plan. The stats tests need no folder and only
// compare numbers and messages.
extern char** environ;

namespace slotarena::testing {
namespace {

using nlohmann::json;

// The cd lets players be named relative to their folder, as in ./crash.sh. The exec makes the
// arena take over the shell's process, so a caller that spawned the shell can signal the arena by
// that pid. Both player commands and the folder are quoted into one argument each, while more is
// appended as it stands and may hold several flags.
std::string duel(const std::string& a, const std::string& b, const std::string& dir, const std::string& more = "") {
  return "cd " + quote(kPlayers) + " && exec " + quote(kArena) + " duel " + quote(a) + " " + quote(b) + " --out " +
         quote(dir) + " " + more;
}

// Whatever a game started must be gone once the arena has returned; the
// game processes of a killed arena need a moment to end theirs.
void expect_nothing_left(double wait_seconds = 0) {
  // With a wait of 0 the deadline has already passed when the loop first tests it, so nothing
  // sleeps and leftovers fail at once.
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_seconds);
  while (!marked_processes().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The list is read afresh and compared as a whole, so a failure prints the entries that are
  // still there.
  EXPECT_EQ(marked_processes(), std::vector<int>{});
}

// One expected outcome for a script that plays both games of a pair. The status needs a value per
// game because it tells which seat lost: a crash gives 7 when the player sits in seat 0 and 4 when
// it sits in seat 1.
struct Scripted {
  const char* player;  // plays seat 0 in game 0 and seat 1 in game 1
  const char* opponent;
  int status_game0;
  int status_game1;
  const char* failure;  // how the player lost, or nullptr
  int signal;           // the signal that ended it, or 0
};

TEST(ArenaRun, ScriptedPlayersEndAsTheRulesSayAndLeaveNothing) {
  // The table below keeps only c_str() pointers into these strings, so they must outlive it.
  const std::string idle = kExamples + "/idle", winner = kExamples + "/winner";
  const Scripted cases[] = {
      {"./crash.sh", idle.c_str(), 7, 4, "crash", 11},
      {"./stderr_flood.sh", winner.c_str(), 6, 3, "no_live_slot", 0},
      {"./daemon.sh", winner.c_str(), 6, 3, "no_live_slot", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.player);
    TempFolder dir;
    // -n 1 is one pair, that is two games with the seats swapped, and -j 2 plays them side by
    // side. The low stderr cap makes the flooding script go over it.
    auto r = run(duel(c.player, c.opponent, dir.path, "-n 1 -j 2 --seed 3 --stderr-cap 1000 --no-player-check"));
    // Lost games are a normal result: the arena exits 0 even though the player crashed or flooded
    // its output.
    ASSERT_EQ(r.status, 0) << r.err;
    auto records = results_of(dir.path);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& rec : records) {
      // Expected values are picked by the record's own game number, so the order in which the two
      // games were recorded does not matter.
      bool game0 = rec["game"] == 0;
      EXPECT_EQ(rec["status"], game0 ? c.status_game0 : c.status_game1);
      const auto& player = rec["players"][game0 ? 0 : 1];
      EXPECT_EQ(player["failure"], c.failure);
      // Both arms are wrapped in json so that they share a type; a 0 in the table stands for a
      // null in the record.
      EXPECT_EQ(player["signal"], c.signal ? json(c.signal) : json(nullptr));
      for (const auto& seat : rec["players"]) {
        EXPECT_TRUE(seat["cpu"].is_number()) << seat;
        if (seat["move_wall_max"].is_null()) continue;  // a game over before its first move
        // A mean above its maximum would show that the two were taken over different moves.
        EXPECT_LE(seat["move_wall_mean"].get<double>(), seat["move_wall_max"].get<double>());
        EXPECT_LE(seat["move_cpu_mean"].get<double>(), seat["move_cpu_max"].get<double>());
      }
      // Only the length of the hash is checked, since its value depends on the moves played.
      EXPECT_EQ(rec["moves_hash"].get<std::string>().size(), 16u);
    }
    expect_nothing_left();
  }
}

// A program its shell cannot run (127: not found, 126: not executable) loses
// by the rules' invalid output, and is recorded as one that never started.
TEST(ArenaRun, ProgramTheShellCannotRunLosesByStart) {
  TempFolder dir;
  // The temporary stream is closed at the end of the statement, so the script is complete before
  // anything tries to run it. A file created this way has no execute permission, which gives the
  // 126 case.
  std::ofstream(dir / "plain.sh") << "#!/bin/sh\n";
  // The first command is the 127 case and the second the 126 case.
  const std::string commands[] = {"./no-such-player", dir / "plain.sh"};
  for (const auto& command : commands) {
    SCOPED_TRACE(command);
    TempFolder out;
    auto r = run(duel(command, kExamples + "/winner", out.path, "-n 1 --seed 3 --no-player-check"));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& rec : results_of(out.path)) {
      int seat = rec["game"] == 0 ? 0 : 1;
      // The losing seat follows the player: player 0 in game 0, player 1 in game 1. The verdict is
      // the referee's view and the failure field below adds the cause.
      EXPECT_EQ(rec["verdict"], "!! player " + std::to_string(seat) + " loses by invalid output at turn 1");
      EXPECT_EQ(rec["players"][seat]["failure"], "start") << rec;
    }
    auto report = json::parse(read_text(out / "report.json"));
    // Entry 0 is the player named first on the command line. It loses both games of its one pair,
    // hence 2.
    EXPECT_EQ(report["players"][0]["losses_by"]["start"], 2) << report;
    EXPECT_NE(r.out.find(" start 2"), std::string::npos) << r.out;
  }
}

// A duel names its players by their programs' file names, unless told
// otherwise; a folder started under other names goes on under them.
TEST(ArenaRun, DuelNamesPlayersByTheirPrograms) {
  const std::string winner = kExamples + "/winner", idle = kExamples + "/idle";
  // Two commands with extra flags, and the names the arena must give them.
  struct Case {
    std::string a, b, more;
    const char* name_a;
    const char* name_b;
  };
  // The first row shows that arguments, a leading assignment, exec and quotes are not part of a
  // name. In the second both commands come down to crash.sh, so the later one gets -2. In the last
  // a given name meets a derived one: the given idle stays and the derived one becomes idle-2.
  const Case cases[] = {
      {winner + " {seed}", "SEED={seed} exec '" + idle + "'", "", "winner", "idle"},
      {"./crash.sh", "exec ./crash.sh", "--no-player-check", "crash.sh", "crash.sh-2"},
      {winner, idle, "--name-a new --name-b old", "new", "old"},
      {winner, idle, "--name-a idle", "idle", "idle-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b + " | " + c.more);
    TempFolder dir;
    auto r = run(duel(c.a, c.b, dir.path, "-n 1 --seed 2 --replays none " + c.more));
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& rec : results_of(dir.path)) {
      bool game0 = rec["game"] == 0;
      // Names follow the players across the seat swap, so game 1 has them the other way round.
      EXPECT_EQ(rec["seat0"], game0 ? c.name_a : c.name_b);
      EXPECT_EQ(rec["seat1"], game0 ? c.name_b : c.name_a);
    }
    EXPECT_NE(r.out.find(c.name_a), std::string::npos) << r.out;
    // The examples' folder must not appear in the output: players are shown by name, not by path.
    EXPECT_EQ(r.out.find(kExamples), std::string::npos) << r.out;
  }
  // Two equal names given outright are refused with status 2, unlike derived names, which get a
  // suffix.
  EXPECT_EQ(run(duel(winner, winner, "/dev/null", "--name-a x --name-b x")).status, 2);

  TempFolder old;
  // Only plans the duel, under the full paths as names, so the folder holds names that the plain
  // duel command below would not derive.
  ASSERT_EQ(run("cd " + quote(kPlayers) + " && " + quote(kArena) + " plan duel " + quote(winner) + " " + quote(idle) +
                " -n 1 --seed 2 --out " + quote(old.path) + " --name-a " + quote(winner) + " --name-b " + quote(idle))
                .status,
            0);
  // Without name flags this would call the players winner and idle. It must accept the folder all
  // the same and keep the names stored there.
  auto r = run(duel(winner, idle, old.path, "-n 1 --seed 2"));
  ASSERT_EQ(r.status, 0) << r.err;
  auto records = results_of(old.path);
  ASSERT_EQ(records.size(), 2u);
  for (const auto& rec : records) EXPECT_EQ(rec[rec["game"] == 0 ? "seat0" : "seat1"], winner);
}

TEST(ArenaRun, PlayerStandardErrorGoesToItsOwnCappedFile) {
  TempFolder dir;
  // The name is given outright so that the loop below can find the flooding player's seat by
  // comparing names.
  auto r = run(duel("./stderr_flood.sh", kExamples + "/winner", dir.path,
                    "-n 1 --seed 3 --stderr-cap 1000 --name-a ./stderr_flood.sh"));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& rec : results_of(dir.path)) {
    int flood = rec["seat0"] == "./stderr_flood.sh" ? 0 : 1;
    ASSERT_TRUE(rec["players"][flood]["stderr"].is_string());
    // The quiet opponent has null here rather than the name of an empty file.
    EXPECT_TRUE(rec["players"][1 - flood]["stderr"].is_null());
    auto text = read_text(dir.path + "/" + rec["players"][flood]["stderr"].get<std::string>());
    // The expected text is 24 characters long, newline included, so this compares exactly the
    // first line written.
    EXPECT_EQ(text.substr(0, 24), "noise on standard error\n");
    // Comparing everything from offset 1000 to the end shows both that exactly 1000 bytes were
    // kept and that nothing follows the notice.
    EXPECT_EQ(text.substr(1000), "\n[slotarena: cut at 1000 bytes]\n");
    // The verdict is the referee's own line, whatever the player wrote.
    EXPECT_EQ(rec["verdict"].get<std::string>().substr(0, 3), "!! ");
  }
}

TEST(ArenaRun, SeedReachesPlayersInPlaceholderAndEnvironment) {
  TempFolder dir;
  // The seed is printed twice, once from the placeholder the arena fills in and once from the
  // variable the player's own shell expands; duel() quotes the command, so the outer shell leaves
  // both alone. The exec then ends the game quickly by a crash.
  auto r = run(duel("printf '%s %s\\n' {seed} \"$SLOTARENA_SEED\" >&2; exec ./crash.sh", kExamples + "/idle", dir.path,
                    "-n 2 --seed 9 --no-player-check"));
  ASSERT_EQ(r.status, 0) << r.err;
  auto records = results_of(dir.path);
  ASSERT_EQ(records.size(), 4u);
  std::map<long long, long long> pair_seed;
  for (const auto& rec : records) {
    auto seed = std::to_string(rec["seed"].get<long long>());
    // The printing player has seat 0 in even games and seat 1 in odd ones: games 0 and 2, then 1
    // and 3.
    int seat = rec["game"].get<int>() % 2;
    EXPECT_EQ(read_text(dir.path + "/" + rec["players"][seat]["stderr"].get<std::string>()), seed + " " + seed + "\n");
    // emplace keeps the seed already stored for a pair, so the second game of the pair is compared
    // with the first one's seed.
    auto [it, first] = pair_seed.emplace(rec["pair"].get<long long>(), rec["seed"].get<long long>());
    EXPECT_EQ(it->second, rec["seed"].get<long long>()) << "both games of a pair share a seed";
  }
  // Two pairs of one run must not share a seed, or the second would add nothing new for a seeded
  // player.
  EXPECT_NE(pair_seed[0], pair_seed[1]);
}

// Starts the command without waiting for it, so that the caller can signal it in mid-run; the
// caller must then reap the pid with waitpid. run_mark() comes before the spawn because the child
// is handed the environment as it stands at that moment.
pid_t start_arena(const std::string& command) {
  run_mark();
  pid_t pid;
  const char* argv[] = {"/bin/sh", "-c", nullptr, nullptr};
  // Appended after the exec in the command, the redirection applies to the arena itself. The
  // string is a named local because argv only points into it.
  std::string quiet = command + " >/dev/null 2>&1";
  argv[2] = quiet.c_str();
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

TEST(ArenaRun, ResumesAfterKillNineWithExactlyThePlan) {
  TempFolder dir;
  // Eight pairs make 16 games, enough for the kill to fall between the first records and the last.
  auto command = duel(kExamples + "/winner", kExamples + "/idle", dir.path, "-n 8 -j 2 --seed 4");
  pid_t pid = start_arena(command);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Counts newlines, so a record still being written does not count yet.
  auto lines = [&] {
    auto text = read_text(dir / "results.jsonl");
    return std::count(text.begin(), text.end(), '\n');
  };
  // The deadline keeps an arena that records nothing from hanging the test; the checks after the
  // kill then report it.
  while (lines() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL cannot be caught, so the arena gets no chance to tidy its files or end its games.
  kill(pid, SIGKILL);
  // Reaping the arena makes sure that it is gone, and no longer writing, before its results are
  // read.
  waitpid(pid, nullptr, 0);
  auto before = results_of(dir.path).size();
  ASSERT_GE(before, 2u);
  ASSERT_LT(before, 16u) << "the run ended before it could be killed";
  expect_nothing_left(5);
  // A line cut short by the kill.
  std::ofstream(dir / "results.jsonl", std::ios::app) << "{\"game\": 15, \"pai";

  // The very same command resumes the run. It has to cope with the broken last line and still play
  // game 15 if that game is missing.
  auto r = run(command);
  ASSERT_EQ(r.status, 0) << r.err;
  auto records = results_of(dir.path);
  EXPECT_EQ(records.size(), 16u);
  // Sixteen records whose ids form the full set 0 to 15 leave no room for a missing or doubled
  // game.
  std::set<long long> all;
  for (long long g = 0; g < 16; ++g) all.insert(g);
  EXPECT_EQ(game_ids(records), all);
  // Once complete, the same command plays nothing more.
  ASSERT_EQ(run(command).status, 0);
  EXPECT_EQ(results_of(dir.path).size(), 16u);
  expect_nothing_left();
}

TEST(ArenaRun, RefusesToResumeAnotherPlan) {
  TempFolder dir;
  ASSERT_EQ(run(duel("./crash.sh", kExamples + "/idle", dir.path, "-n 1 --seed 1 --no-player-check")).status, 0);
  // Each variant changes one part of the stored plan, first the number of pairs and then the seed,
  // and either is enough for a refusal.
  for (const char* other : {"-n 2 --seed 1", "-n 1 --seed 2"}) {
    auto r = run(duel("./crash.sh", kExamples + "/idle", dir.path, other));
    EXPECT_EQ(r.status, 2) << other;
    EXPECT_NE(r.err.find("holds another plan"), std::string::npos) << r.err;
  }
  // A different opponent is refused as well, with a message that speaks of the players.
  auto r = run(duel("./crash.sh", kExamples + "/winner", dir.path, "-n 1"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("players"), std::string::npos) << r.err;
  // Still the two games of the first run: the refused commands recorded nothing.
  EXPECT_EQ(results_of(dir.path).size(), 2u);
}

TEST(ArenaRun, InterruptEndsEveryProcessAndTellsHowToResume) {
  TempFolder dir;
  run_mark();
  std::string err = dir / "arena.err";
  pid_t pid;
  // The arena's messages go to a file because this test spawns it directly and has no run() result
  // to read them from. The string must stay alive while argv points into it.
  std::string command = duel("./silent.sh", kExamples + "/idle", dir.path, "-n 1 -j 2 --no-player-check") + " 2>" + quote(err);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // Both games are under way once both silent players sleep.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (marked_processes().size() < 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The signal goes to the arena's pid alone, not to a process group, so ending the players is
  // left to the arena.
  kill(pid, SIGINT);
  int status;
  waitpid(pid, &status, 0);
  // 130 is 128 plus SIGINT's number 2, the shell convention for an interrupted command, here
  // returned by the arena as its own exit code.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  auto text = read_text(err);
  // Both games were cut off before they had a result, so neither counts as recorded. The trailing
  // newline and indent show that the command to resume follows on its own line.
  EXPECT_NE(text.find("interrupted with 0 of 2 games recorded; to resume:\n  "), std::string::npos) << text;
  EXPECT_NE(text.find(" duel ./silent.sh "), std::string::npos) << text;
  EXPECT_EQ(results_of(dir.path).size(), 0u);
  expect_nothing_left();
}

// A silent player loses on the rules' time limit (60 s of waiting): slow.
TEST(ArenaRun, SilentPlayerLosesOnTimeAndIsEnded) {
  TempFolder dir;
  auto r = run(duel("./silent.sh", kExamples + "/idle", dir.path, "-n 1 -j 2 --no-player-check"));
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& rec : results_of(dir.path)) {
    bool game0 = rec["game"] == 0;
    EXPECT_EQ(rec["status"], game0 ? 7 : 4);
    EXPECT_EQ(rec["verdict"], game0 ? "!! player 0 loses by invalid output at turn 1"
                                    : "!! player 1 loses by invalid output at turn 1");
    const auto& silent = rec["players"][game0 ? 0 : 1];
    // The verdict words a timeout as invalid output, so only this field tells the two apart.
    EXPECT_EQ(silent["failure"], "timeout");
    // The wait that ran out is measured as a move too, so the longest move is at least the 60 s
    // limit.
    EXPECT_GE(silent["move_wall_max"].get<double>(), 60.0);
  }
  expect_nothing_left();
}

// With --affinity each game, its players included, runs on a single core,
// and -j 2 games take two distinct cores where the arena may use two.
TEST(ArenaRun, AffinityPinsEachGameToOneCoreOfItsJob) {
  TempFolder dir;
  // A process inherits its CPU affinity through fork and exec, so what grep reads about itself
  // also holds for the player that the same shell then becomes.
  const std::string player = "grep Cpus_allowed_list /proc/self/status >&2; exec " + quote(kExamples + "/winner");
  auto r = run(duel(player, player, dir.path, "-n 2 -j 2 --seed 3 --affinity"));
  ASSERT_EQ(r.status, 0) << r.err;
  auto records = results_of(dir.path);
  ASSERT_EQ(records.size(), 4u);
  std::set<std::string> cores;
  for (const auto& rec : records) {
    std::set<std::string> game_cores;
    for (const auto& p : rec["players"]) {
      ASSERT_TRUE(p["stderr"].is_string()) << rec;
      auto said = read_text(dir / p["stderr"].get<std::string>());
      // The kernel's line is a label, a tab and the list; this takes what lies between the tab and
      // the end of the line.
      auto list = said.substr(said.find('\t') + 1);
      list = list.substr(0, list.find('\n'));
      // One core is a bare number such as 3. Several would show as 0-3 or 0,2, and the dash or
      // comma fails the check.
      EXPECT_EQ(list.find_first_not_of("0123456789"), std::string::npos) << said;
      game_cores.insert(list);
    }
    EXPECT_EQ(game_cores.size(), 1u) << "both players of a game on its one core";
    cores.insert(game_cores.begin(), game_cores.end());
  }
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  // The arena inherits this process's mask, so on a machine or container with a single allowed
  // core both jobs share it and the expected count is 1 instead of 2.
  EXPECT_EQ(cores.size(), std::min<std::size_t>(2, static_cast<std::size_t>(CPU_COUNT(&allowed))));
}

// Per game, the arena's verdict line and status are those of `slotduel
// match` on the same programs, replayed by hand from `reproduce`.
TEST(ArenaRun, VerdictsEqualThoseOfSlotduelMatch) {
  TempFolder dir;
  auto r = run(duel("python3 random_player.py", "python3 random_player.py", dir.path, "-n 5 -j 2 --seed 11"));
  ASSERT_EQ(r.status, 0) << r.err;
  auto records = results_of(dir.path);
  ASSERT_EQ(records.size(), 10u);
  expect_nothing_left();
  std::set<int> statuses;
  for (const auto& rec : records) {
    // reproduce prints a shell command for one recorded game. It is run below without a cd, so it
    // has to find the players by itself.
    auto line = run(quote(kArena) + " reproduce " + quote(dir.path) + " " + std::to_string(rec["game"].get<int>()));
    ASSERT_EQ(line.status, 0) << line.err;
    // Drops the newline that ends the printed command.
    auto by_hand = run(line.out.substr(0, line.out.size() - 1));
    // Searches from the end, so that an earlier line with the same start is not taken for the
    // verdict. The match begins at the newline before it, hence the + 1 below.
    auto verdict_at = by_hand.err.rfind("\n!! ");
    ASSERT_NE(verdict_at, std::string::npos) << by_hand.err;
    auto verdict = by_hand.err.substr(verdict_at + 1);
    EXPECT_EQ(rec["verdict"].get<std::string>() + "\n", verdict.substr(0, verdict.find('\n') + 1));
    EXPECT_EQ(rec["status"], by_hand.status);
    statuses.insert(by_hand.status);
  }
  // If all ten games ended alike, the comparison above would have covered only one kind of ending.
  EXPECT_GE(statuses.size(), 2u) << "the random players should end games in more than one way";
  // `slotduel match` leaves its players to end on their own.
  expect_nothing_left(10);
}

// `reproduce` gives a command that plays the players in sandboxes unless
// told not to: there a player sees nothing of the environment it is run in
// but what a game gives it; either way the game ends as it did.
// The players are built without sanitizers, whose runtimes reserve more
// address space than a sandbox allows.
TEST(ArenaRun, ReproduceSandboxesThePlayersUnlessToldNotTo) {
  TempFolder dir;
  const std::string players = SANDBOX_PLAYERS_DIR;
  // env writes the player's whole environment to standard error, which the replay passes on for
  // the checks below.
  const std::string player = "env >&2; exec " + quote(players + "/winner");
  ASSERT_EQ(run(duel(player, players + "/idle", dir.path, "-n 1 -j 1 --seed 3")).status, 0);
  auto records = results_of(dir.path);
  // Looks game 0 up by its number, as its place among the records is not relied on.
  auto record = *std::find_if(records.begin(), records.end(), [](const json& r) { return r["game"] == 0; });
  struct Case {
    std::string flags;
    bool sandboxed;
  };
  // The example players are outside the players' folder: shown read-only.
  for (const Case& c : {Case{"--sandbox-ro " + quote(players), true}, Case{"--no-sandbox", false}}) {
    SCOPED_TRACE(c.flags);
    auto line = run(quote(kArena) + " reproduce " + quote(dir.path) + " 0 " + c.flags);
    ASSERT_EQ(line.status, 0) << line.err;
    EXPECT_EQ(line.out.find("bwrap") != std::string::npos, c.sandboxed) << line.out;
    auto by_hand = run("AWS_SECRET_ACCESS_KEY=s3cret " + line.out.substr(0, line.out.size() - 1));
    EXPECT_EQ(by_hand.status, record["status"]) << by_hand.err;
    // The newlines on both sides make this match a whole line, so seed 12 would not be found
    // inside 123.
    std::string seed_line = "\nSLOTARENA_SEED=";
    seed_line += std::to_string(record["seed"].get<long long>());
    EXPECT_NE(by_hand.err.find(seed_line + "\n"), std::string::npos) << by_hand.err;
    // The extra variable set for the replay shows up exactly when there is no sandbox, which also
    // proves that the check can see it.
    EXPECT_EQ(by_hand.err.find("s3cret") != std::string::npos, !c.sandboxed) << by_hand.err;
  }
}

// Two deterministic players play the same two games (one per seating) over
// and over: the report says so. The seeded random player plays by its seat
// and the pair's seed, so against itself the two games of a pair are one
// game, and the pairs differ.
TEST(ArenaRun, RepeatedGamesAreCountedAndWarnedAbout) {
  TempFolder same, random;
  ASSERT_EQ(run(duel(kExamples + "/winner", kExamples + "/idle", same.path, "-n 3 -j 2")).status, 0);
  auto report = json::parse(read_text(same / "report.json"));
  // Three pairs give six games, but without any use of the seed they fall into two: one for each
  // seating.
  EXPECT_EQ(report["distinct_games"], 2);
  EXPECT_EQ(report["repeats_warning"], true);
  auto text = run(quote(kArena) + " report " + quote(same.path));
  EXPECT_NE(text.out.find("warning: most games repeat"), std::string::npos) << text.out;

  ASSERT_EQ(run(duel("python3 random_player.py", "python3 random_player.py", random.path, "-n 3 -j 2 --seed 4")).status, 0);
  report = json::parse(read_text(random / "report.json"));
  // Six games again, but here the seating makes no difference and the seed does, so each of the
  // three pairs counts once.
  EXPECT_EQ(report["distinct_games"], 3);
  EXPECT_EQ(report["repeats_warning"], false);
}

TEST(ArenaRun, TournamentRatesEveryPlayerAndReportJsonIsTheFile) {
  TempFolder dir;
  // An entry's dir is where its command runs: ./crash.sh is found only in the players' folder,
  // while winner has a full path and needs none.
  std::ofstream(dir / "players.json") << json::array({{{"name", "winner"}, {"cmd", kExamples + "/winner"}},
                                                      {{"name", "missing"}, {"cmd", "./no-such-player"}, {"dir", "."}},
                                                      {{"name", "crash"}, {"cmd", "./crash.sh"}, {"dir", kPlayers}}})
                                                .dump();
  // A player that cannot start loses by invalid output; one that kills itself
  // loses the same way by the rules, and is counted as a crash.
  auto r = run("cd " + quote(dir.path) + " && " + quote(kArena) + " tournament players.json --pairs 2 -j 2 --seed 5 --out run --no-sandbox --no-player-check");
  ASSERT_EQ(r.status, 0) << r.err;
  // Three players make three pairings; with 2 pairs of 2 games each that is 12.
  EXPECT_EQ(results_of(dir / "run").size(), 12u);
  auto report = json::parse(read_text(dir / "run/report.json"));
  auto printed = run(quote(kArena) + " report " + quote(dir / "run") + " --json");
  EXPECT_EQ(json::parse(printed.out), report);
  EXPECT_EQ(report["format"], "slotarena-report");
  EXPECT_EQ(report["version"], 1);
  const auto& players = report["players"];
  // Players are reported in the order of players.json: 0 is winner, 1 missing, 2 crash.
  EXPECT_GT(players[0]["rating"].get<double>(), players[1]["rating"].get<double>());
  EXPECT_GT(players[0]["rating"].get<double>(), players[2]["rating"].get<double>());
  EXPECT_EQ(players[0]["losses"], 0);
  // crash plays 8 games, 4 against each opponent. It may gain points against the player that
  // cannot start, so those are subtracted, and each remaining game must be a loss by crash.
  EXPECT_EQ(players[2]["losses_by"]["crash"], 8 - players[2]["draws"].get<int>() - players[2]["wins"].get<int>());
  EXPECT_EQ(report["cross"]["games"][0][1], 4);
  // Nobody plays against themselves, so the diagonal is null rather than 0 points.
  EXPECT_TRUE(report["cross"]["points"][1][1].is_null());
  auto table = run(quote(kArena) + " report " + quote(dir / "run"));
  EXPECT_NE(table.out.find("cross table"), std::string::npos);

  auto gauntlet = run("cd " + quote(dir.path) + " && " + quote(kArena) +
                      " tournament players.json --gauntlet crash -j 2 --out g --no-sandbox --no-player-check");
  ASSERT_EQ(gauntlet.status, 0) << gauntlet.err;
  for (const auto& rec : results_of(dir / "g"))
    EXPECT_TRUE(rec["seat0"] == "crash" || rec["seat1"] == "crash");
  // Only crash's two pairings are played, and without --pairs each has one pair: 2 times 2 games.
  EXPECT_EQ(results_of(dir / "g").size(), 4u);
}

TEST(ArenaRun, SprtStopsTheDuelWhenItDecides) {
  TempFolder dir;
  auto r = run(duel(kExamples + "/winner", kExamples + "/idle", dir.path,
                    "-n 200 -j 2 --sprt elo0=0,elo1=100,alpha=0.05,beta=0.05,model=logistic"));
  ASSERT_EQ(r.status, 0) << r.err;
  auto report = json::parse(read_text(dir / "report.json"));
  EXPECT_EQ(report["duel"]["sprt"]["decision"], "H1");
  // 200 pairs would allow 400 games; a one-sided duel must be decided long before that.
  EXPECT_LT(report["games_played"].get<int>(), 40);
}

TEST(ArenaStats, PrintsTheKeysWithNullForWhatIsUndefined) {
  auto r = run(quote(kArena) +
               " stats --wdl 130 20 90 --sprt elo0=0,elo1=10,alpha=0.05,beta=0.05,model=logistic --json");
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = json::parse(r.out);
  for (const char* key : {"score", "elo", "elo_pm", "nelo", "nelo_pm", "los", "draw_ratio", "llr", "lower", "upper"})
    EXPECT_TRUE(j[key].is_number()) << key;
  EXPECT_NEAR(j["llr"].get<double>(), 1.1478, 1e-3);
  // The score is 140 of 240, or 0.5833, with a variance of 0.2222 per game and so a standard error
  // of 0.0304. That puts it 2.74 errors above one half, which the normal distribution turns into
  // 0.9969.
  EXPECT_NEAR(j["los"].get<double>(), 0.9969, 1e-3);

  // With no pairs at all there is nothing to divide by, so the values are null instead of zero or
  // NaN, and the output stays valid JSON.
  auto none = json::parse(run(quote(kArena) + " stats --penta 0 0 0 0 0 --json").out);
  for (const char* key : {"score", "elo", "elo_pm", "nelo", "nelo_pm", "los", "draw_ratio"})
    EXPECT_TRUE(none[key].is_null()) << key;
  EXPECT_EQ(run(quote(kArena) + " stats --wdl 1 2 --json").status, 2);
  // The test needs two different hypotheses, so equal bounds are refused like a missing count.
  EXPECT_EQ(run(quote(kArena) + " stats --wdl 1 2 3 --sprt elo0=1,elo1=1").status, 2);
}

TEST(ArenaStats, Glicko2PeriodAsJsonAndText) {
  // Each --vs gives an opponent's rating, its deviation and the score against it, 1 for a win and
  // 0 for a loss. One win and two losses pull 1500 down to about 1464, while the three games
  // narrow the deviation from 200 to about 151.5.
  auto r = run(quote(kArena) + " stats --glicko2 1500,200,0.06 --tau 0.5 --vs 1400,30,1 --vs 1550,100,0 --vs 1700,300,0 --json");
  ASSERT_EQ(r.status, 0) << r.err;
  auto j = json::parse(r.out);
  EXPECT_NEAR(j["rating"].get<double>(), 1464.05, 0.1);
  EXPECT_NEAR(j["rd"].get<double>(), 151.52, 0.005);
  EXPECT_NEAR(j["volatility"].get<double>(), 0.059996, 1e-6);

  auto text = run(quote(kArena) + " stats --glicko2 1500,350,0.06 --vs 1500,350,1");
  ASSERT_EQ(text.status, 0) << text.err;
  // Fixes the text layout to the byte: aligned labels, two decimals for rating and deviation, six
  // for volatility. It also shows that --tau may be left out.
  EXPECT_EQ(text.out, "rating     1662.31\nrd         290.32\nvolatility 0.060000\n");
}

TEST(ArenaStats, Glicko2RefusesBadInputWithAReason) {
  struct Case {
    const char* args;
    const char* says;
  };
  // The rows cover too few and too many fields, a zero deviation, a word for a number, a score
  // above 1, nan, a zero tau, opponents without a player to rate, and a mix with another kind of
  // input.
  for (auto c : {Case{"--glicko2 1500,350", "--glicko2 wants"}, Case{"--glicko2 1500,0,0.06", "--glicko2 wants"},
                 Case{"--glicko2 1500,350,0.06,1", "--glicko2 wants"}, Case{"--glicko2 x,350,0.06", "--glicko2 wants"},
                 Case{"--glicko2 1500,350,0.06 --vs 1500,350,2", "--vs wants"},
                 Case{"--glicko2 1500,350,0.06 --vs 1500,350,nan", "--vs wants"},
                 Case{"--glicko2 1500,350,0.06 --tau 0", "--tau"}, Case{"--vs 1500,350,1", "--vs"},
                 Case{"--glicko2 1500,350,0.06 --wdl 1 2 3", "excludes"}}) {
    auto r = run(quote(kArena) + " stats " + c.args);
    EXPECT_EQ(r.status, 2) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    // A refusal prints nothing on standard output, so a script reading it cannot mistake part of
    // an answer for a result.
    EXPECT_EQ(r.out, "") << c.args;
  }
}

}  // namespace
}  // namespace slotarena::testing
