// End-to-end: the files slotarena reads back are input like any other. A run
// folder may be writable by others, a results folder comes back from another
// machine, a replay is sent to look at: each is refused cleanly, named, and
// never followed out of its folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "arena_support.h"

namespace slotarena::testing {
namespace {

namespace fs = std::filesystem;

std::string arena(const std::string& words) { return "cd " + quote(kPlayers) + " && exec " + quote(kArena) + " " + words; }
// Two short games; the first player writes to its standard error and loses
// at once, so that each game leaves standard error files and a replay.
std::string duel_words(const std::string& dir) {
  return "duel 'echo noise >&2; exec ./crash.sh' " + quote(kExamples + "/idle") + " -n 1 --seed 4 --no-player-check --out " + quote(dir);
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The first results line of a played run, as JSON.
nlohmann::json played_record(const std::string& dir) { return results_of(dir).at(0); }

TEST(HostileFiles, DeepJsonAndHugeNumbersEndInAnErrorNotACrash) {
  TempFolder folder;
  auto played = folder / "played";
  ASSERT_EQ(run(arena(duel_words(played))).status, 0);
  auto deep_record = played_record(played).dump();
  deep_record.insert(deep_record.size() - 1, ",\"x\":" + nested(100000));

  struct Case {
    const char* name;
    std::function<std::string(const std::string& dir)> prepare;  // returns the words after `slotarena`
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"replay --check of a line nested 100000 deep",
       [&](const std::string& dir) {
         fs::create_directories(dir);
         write_text(dir + "/deep.jsonl", "{\"format\":\"slotduel-replay\",\"version\":1}\n{\"x\":" + nested(100000) + "}\n");
         return "replay --check " + quote(dir + "/deep.jsonl");
       },
       1, "nested more than"},
      {"merge of a results line with a deeply nested key",
       [&](const std::string& dir) {
         fs::copy(played, dir, fs::copy_options::recursive);
         fs::remove(dir + "/results.jsonl");
         write_text(dir + "/results-elsewhere.jsonl", deep_record + "\n");
         return "merge " + quote(dir);
       },
       3, "results-elsewhere.jsonl:1 is not a game record: nested more than"},
      {"report of a plan of 2^62 pairs",
       [&](const std::string& dir) {
         fs::copy(played, dir, fs::copy_options::recursive);
         auto text = read_text(dir + "/arena.json");
         text.replace(text.find("\"pairs\": 1"), 10, "\"pairs\": 4611686018427387904");
         write_text(dir + "/arena.json", text);
         return "report " + quote(dir);
       },
       3, "\"pairs\" is 4611686018427387904, not a number from 1 to"},
  };
  for (const auto& c : cases) {
    auto dir = folder / ("case-" + std::to_string(&c - cases.data()));
    auto r = run(arena(c.prepare(dir)));
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err << r.out;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.name << ": " << r.err << r.out;
  }
}

// Planted where a game writes, a link would have the arena (perhaps root)
// write a player's standard error or its replay over the link's target.
TEST(HostileFiles, ALinkWhereTheRunWritesStopsTheRunNamingIt) {
  for (const char* planted : {"stderr/game0-seat0.txt", "replays/game-0.jsonl", "results.jsonl", "stderr"}) {
    TempFolder folder;
    auto dir = folder / "run", target = folder / "target";
    write_text(target, "the organiser's own\n");
    fs::create_directories(dir + "/stderr");
    fs::create_directories(dir + "/replays");
    fs::remove(dir + "/" + planted);
    fs::create_symlink(target, dir + "/" + planted);
    auto r = run(arena(duel_words(dir)));
    EXPECT_EQ(r.status, 3) << planted << ": " << r.err;
    EXPECT_NE(r.err.find(dir + "/" + planted + " is a symbolic link"), std::string::npos) << planted << ": " << r.err;
    EXPECT_EQ(read_text(target), "the organiser's own\n") << planted;
    EXPECT_TRUE(fs::is_symlink(dir + "/" + planted)) << planted;
  }
}

TEST(HostileFiles, MergeRefusesAStandardErrorOutsideItsFolderOrALinkedOne) {
  TempFolder folder;
  auto played = folder / "played", secret = folder / "secret";
  ASSERT_EQ(run(arena(duel_words(played))).status, 0);
  write_text(secret, "only the organiser may read this\n");
  auto record = played_record(played);
  auto seat = record["players"][0]["stderr"].is_string() ? 0 : 1;
  auto stderr_name = record["players"][seat]["stderr"].get<std::string>();

  struct Case {
    const char* name;
    std::function<void(const std::string& worker)> spoil;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"a record naming ../x.txt",
       [&](const std::string& worker) {
         auto spoiled = record;
         spoiled["players"][seat]["stderr"] = "../x.txt";
         write_text(worker + "/results.jsonl", spoiled.dump() + "\n");
         write_text(worker + "/../x.txt", "written by the worker\n");
       },
       "results.jsonl:1 is not a game record: \"stderr\" is \"../x.txt\""},
      {"a returned file that is a link",
       [&](const std::string& worker) {
         fs::remove(worker + "/" + stderr_name);
         fs::create_symlink(secret, worker + "/" + stderr_name);
       },
       "/" + stderr_name + " is a symbolic link"},
  };
  for (const auto& c : cases) {
    auto base = folder / ("case-" + std::to_string(&c - cases.data()));
    // Merged into OUT, ../x.txt would land in base/o.
    auto worker = base + "/worker", out = base + "/o/out";
    fs::create_directories(base);
    fs::copy(played, worker, fs::copy_options::recursive);
    c.spoil(worker);
    auto r = run(arena("merge " + quote(worker) + " --out " + quote(out)));
    EXPECT_EQ(r.status, 3) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(base + "/o/x.txt")) << c.name;
    EXPECT_FALSE(fs::exists(out + "/" + stderr_name)) << c.name;
  }
}

}  // namespace
}  // namespace slotarena::testing
