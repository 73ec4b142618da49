// End-to-end: plan, run --shard, play-one and merge with the real slotarena.
#include <gtest/gtest.h>

#include <algorithm>

#include "arena_support.h"

namespace slotarena::testing {
namespace {

using nlohmann::json;

// A duel of short games: the first player says something on its standard
// error, then loses at its first move, so it plays without its check game
// (as do the workers below).
std::string arena(const std::string& words) { return "cd " + quote(kPlayers) + " && exec " + quote(kArena) + " " + words; }
// Holds only the words after the program's name, so a test can put plan in front and get the plan
// of exactly the duel it would otherwise play. -n 3 makes six games, numbered 0 to 5.
std::string duel_words(const std::string& dir, const std::string& more = "") {
  return "duel 'echo noise >&2; exec ./crash.sh' " + quote(kExamples + "/idle") + " -n 3 --out " + quote(dir) +
         " --no-player-check " + more;
}
// The leading space lets it be appended straight to a command's words.
const std::string kNoCheck = " --no-player-check";

// Splits a file into lines without their newlines. A last line without a newline counts too, and
// an empty file gives no lines.
std::vector<std::string> lines_of(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(DistributedRun, PlanIsByteIdenticalAndNamesTheGamesDuelPlays) {
  TempFolder folder;
  auto plan = folder / "plan", again = folder / "again", played = folder / "played";
  // Only this command sets -j, so the equal files below also show that the number of jobs is not
  // part of a plan.
  ASSERT_EQ(run(arena("plan " + duel_words(plan, "--seed 9 -j 1"))).status, 0);
  ASSERT_EQ(run(arena("plan " + duel_words(again, "--seed 9"))).status, 0);
  for (const char* file : {"/arena.json", "/plan.jsonl"}) EXPECT_EQ(read_text(plan + file), read_text(again + file)) << file;
  ASSERT_EQ(run(arena(duel_words(played, "--seed 9"))).status, 0);
  EXPECT_EQ(read_text(plan + "/arena.json"), read_text(played + "/arena.json"));
  auto planned = lines_of(plan + "/plan.jsonl");
  ASSERT_EQ(planned.size(), 6u);
  for (auto r : results_of(played)) {
    // nlohmann::json keeps object keys sorted, so the order written here does not matter and the
    // dump can be compared with the planned line as text. Planned lines stand in game order, which
    // lets the game number serve as index.
    json game = {{"game", r["game"]}, {"pair", r["pair"]}, {"seat0", r["seat0"]}, {"seat1", r["seat1"]}, {"seed", r["seed"]}};
    EXPECT_EQ(game.dump(), planned[r["game"].get<std::size_t>()]);
  }
  // The duel itself, resumed in the planned folder, plays that plan.
  ASSERT_EQ(run(arena(duel_words(plan, "--seed 9"))).status, 0);
  EXPECT_EQ(results_of(plan).size(), 6u);
}

TEST(DistributedRun, PlanWithoutSeedDrawsOneAndKeepsIt) {
  TempFolder folder;
  auto r = run(arena("plan " + duel_words(folder.path)));
  ASSERT_EQ(r.status, 0) << r.err;
  // The message about the drawn seed goes to standard error and mentions the flag that would set
  // it.
  EXPECT_NE(r.err.find("--seed"), std::string::npos);
  auto first = read_text(folder / "plan.jsonl");
  // Planning again without a seed must accept the stored one; drawing a new one would change the
  // plan under records already made.
  ASSERT_EQ(run(arena("plan " + duel_words(folder.path))).status, 0);
  EXPECT_EQ(read_text(folder / "plan.jsonl"), first);
  EXPECT_EQ(run(arena("plan " + duel_words(folder.path, "--seed 1"))).status, 2);
}

TEST(DistributedRun, ShardsResumeFromTheirOwnFileAndMergeIntoTheLocalRun) {
  TempFolder folder;
  auto dir = folder / "run", local = folder / "local";
  ASSERT_EQ(run(arena("plan " + duel_words(dir, "--seed 4"))).status, 0);
  // The same seed played in one go gives the run that the merged shards are measured against.
  ASSERT_EQ(run(arena(duel_words(local, "--seed 4"))).status, 0);
  // Shards counted from 1: shard 2/2 is shard 0.
  for (const char* shard : {"1/2", "2/2"}) {
    auto r = run(arena("run " + quote(dir) + " --shard " + shard + " -j 2" + kNoCheck));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  auto shard0 = dir + "/results-shard-0-of-2.jsonl";
  // Shard 0 has four of the six games, where dealing out single games would give three to each
  // shard.
  ASSERT_EQ(lines_of(shard0).size(), 4u);
  // Killed while writing its third line: the shard plays what it lacks.
  auto kept = lines_of(shard0);
  // Leaves two whole records and 20 bytes of a third without a newline, so two of the shard's four
  // games count as done.
  std::ofstream(shard0, std::ios::trunc) << kept[0] << "\n" << kept[1] << "\n" << kept[2].substr(0, 20);
  // The shard is named in the form counted from 0 here and must find the file that 2/2 wrote.
  auto r = run(arena("run " + quote(dir) + " --shard 0/2" + kNoCheck));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("resuming: 2 of 4"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir + "/results.jsonl")) << "only merge writes it";

  r = run(arena("merge " + quote(dir)));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(game_ids(results_of(dir)), game_ids(results_of(local)));
  EXPECT_EQ(results_of(dir).size(), 6u);
  // The printed reports must match to the byte, so nothing in them may depend on how the games
  // were spread over workers.
  EXPECT_EQ(run(arena("report " + quote(dir))).out, run(arena("report " + quote(local))).out);
  // Merging again changes nothing.
  auto merged = read_text(dir + "/results.jsonl");
  ASSERT_EQ(run(arena("merge " + quote(dir))).status, 0);
  // Comparing the whole text shows that a second merge neither doubles nor reorders records.
  EXPECT_EQ(read_text(dir + "/results.jsonl"), merged);
}

TEST(DistributedRun, PlayOneWritesItsOwnFileAndMergeUnitesFolders) {
  TempFolder folder;
  auto a = folder / "a", b = folder / "b", out = folder / "out";
  // The same seed gives both folders the same plan, without which their records could not be
  // united.
  for (const auto& dir : {a, b}) ASSERT_EQ(run(arena("plan " + duel_words(dir, "--seed 4"))).status, 0);
  for (int game = 0; game < 6; ++game) {
    // Games 0 to 2 go to folder a and 3 to 5 to folder b, so neither is complete alone.
    auto r = run(arena("play-one " + quote(game < 3 ? a : b) + " " + std::to_string(game) + kNoCheck));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  auto r = run(arena("play-one " + quote(a) + " 6"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("games 0 to 5"), std::string::npos) << r.err;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(a)) files.push_back(e.path().filename().string());
  // rfind with position 0 tests for a prefix. The refused game 6 must not have left a file, so the
  // count stays at 3.
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.rfind("results-", 0) == 0; }), 3)
      << "one file per play-one that played";

  r = run(arena("merge " + quote(a) + " " + quote(b) + " --out " + quote(out)));
  ASSERT_EQ(r.status, 0) << r.err;
  auto records = results_of(out);
  EXPECT_EQ(game_ids(records), (std::set<long long>{0, 1, 2, 3, 4, 5}));
  int copied = 0;
  for (const auto& rec : records) {
    for (const auto& seat : rec["players"]) {
      if (!seat["stderr"].is_string()) continue;
      // Read relative to the merged folder, which proves that the merge brought the files along
      // and not just the records naming them.
      EXPECT_EQ(read_text(out + "/" + seat["stderr"].get<std::string>()), "noise\n") << seat["stderr"];
      ++copied;
    }
  }
  // One player writes in each of the six games and its opponent stays silent.
  EXPECT_EQ(copied, 6);
  EXPECT_EQ(run(arena("report " + quote(out) + " --json")).out, read_text(out + "/report.json"));

  // Game 4 played again elsewhere: two different records of one game.
  auto c = folder / "c";
  ASSERT_EQ(run(arena("plan " + duel_words(c, "--seed 4"))).status, 0);
  ASSERT_EQ(run(arena("play-one " + quote(c) + " 4" + kNoCheck)).status, 0);
  // The merge must not choose between the two records, so it stops with status 3, where a wrong
  // command line gives 2.
  r = run(arena("merge " + quote(out) + " " + quote(c)));
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("game 4 has two different records"), std::string::npos) << r.err;
}

TEST(DistributedRun, WorkersExitThreeWhenAGameCannotBeRecorded) {
  TempFolder folder;
  auto dir = folder / "run";
  ASSERT_EQ(run(arena("plan " + duel_words(dir, "--seed 4"))).status, 0);
  // A plain file where the folder should be keeps the players' output from being stored, and the
  // first player always writes some.
  std::filesystem::remove_all(dir + "/stderr");
  std::ofstream(dir + "/stderr") << "not a folder";
  for (const auto& words : {"play-one " + quote(dir) + " 0" + kNoCheck, "run " + quote(dir) + " --shard 0/3" + kNoCheck}) {
    auto r = run(arena(words));
    EXPECT_EQ(r.status, 3) << words << ": " << r.err;
  }
}

TEST(DistributedRun, WorkersNeedAPlan) {
  TempFolder folder;
  auto r = run(arena("run " + quote(folder.path) + " --shard 0/2"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no arena.json"), std::string::npos) << r.err;
  // Shard 2 of 1 fits neither way of counting, from 0 or from 1.
  r = run(arena("run " + quote(folder.path) + " --shard 2/1"));
  EXPECT_EQ(r.status, 2);
}

}  // namespace
}  // namespace slotarena::testing
