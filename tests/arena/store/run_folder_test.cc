/*
 * Checks that a run folder's results and plan can be written, read back and continued. Records go
 * through record_json into a results file and return by load_results, whose outcome a ResultLog
 * needs before it may append; plans go through write_arena_file and read_arena_file and are
 * compared by hash and by check_same_plan. The remaining tests damage one line or one number and
 * expect an ArenaFailure, except for a torn last line, which an interrupted run can leave and
 * which is tolerated.
 */
#include "arena/store/run_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "arena/base/arena_failure.h"
#include "arena/store/plan_hash.h"
#include "arena_support.h"

namespace slotarena {
namespace {

GameRecord record(std::int64_t game) {
  GameRecord r;
  r.game = game;
  r.pair = game / 2;
  r.status = 3;
  r.verdict = "!! player 0 wins by 256:0 after turn 484";
  r.slots = std::array<int, 2>{256, 0};
  r.seats[0].name = std::string("a");
  r.seats[1].name = std::string("b");
  r.seats[1].failure = kLostNoLiveSlot;
  return r;
}

TEST(RunFolder, RecordsSurviveTheRoundTrip) {
  auto r = record(5);
  auto back = record_from_json(Json::parse(record_json(r).dump()));
  // The JSON forms are compared, so a field that record_json leaves out would not be noticed here.
  EXPECT_EQ(record_json(back), record_json(r));
  EXPECT_TRUE(record_json(r)["players"][0]["move_wall_max"].is_null());
}

TEST(RunFolder, TornLastLineIsSkippedAndCutBeforeAppending) {
  testing::TempFolder dir;
  std::ofstream(results_file(dir.path)) << record_json(record(0)).dump() << "\n" << "{\"game\": 1, \"pa";
  auto loaded = load_results(dir.path, 4);
  ASSERT_EQ(loaded.records.size(), 1u);
  EXPECT_TRUE(loaded.torn_last_line);
  {
    // The log learns from `loaded` that the tail is torn and cuts it; otherwise game 1 would be
    // glued to the fragment and make one broken line. The block ends the log's life before the
    // file is read again.
    ResultLog log(results_file(dir.path), loaded);
    log.append(record_json(record(1)));
  }
  auto again = load_results(dir.path, 4);
  EXPECT_FALSE(again.torn_last_line);
  ASSERT_EQ(again.records.size(), 2u);
  EXPECT_EQ(again.records[1].game, 1);
}

TEST(RunFolder, BrokenOrForeignLinesAreRefused) {
  // The first text is broken on a finished line with another after it, so it cannot pass as a torn
  // tail. The second is sound JSON, but game 9 does not belong to a run loaded with 4.
  const std::string bad_lines[] = {"not json\n" + record_json(record(0)).dump() + "\n",
                                   record_json(record(9)).dump() + "\n"};
  for (const auto& text : bad_lines) {
    testing::TempFolder dir;
    std::ofstream(results_file(dir.path)) << text;
    EXPECT_THROW(load_results(dir.path, 4), ArenaFailure);
  }
}

TEST(RunFolder, ARepeatedGameCountsOnce) {
  testing::TempFolder dir;
  std::ofstream(results_file(dir.path)) << record_json(record(2)).dump() << "\n" << record_json(record(2)).dump() << "\n";
  EXPECT_EQ(load_results(dir.path, 4).records.size(), 1u);
}

TEST(RunFolder, PlanComesBackFromArenaJson) {
  testing::TempFolder dir;
  PlanParams p;
  p.players = {{"a", "./a {seed}", "/x"}, {"b", "./b", "/y"}};
  p.pairs = 7;
  // The largest 64-bit value, 2^64 − 1: a detour through a double or a signed integer would change
  // it, and the hash with it.
  p.seed = 18446744073709551615u;
  p.sprt = SprtParams{0, 5, 0.05, 0.1, SprtModel::logistic};
  write_arena_file(dir.path, p);
  auto back = read_arena_file(dir.path);
  ASSERT_TRUE(back);
  EXPECT_EQ(plan_hash(*back), plan_hash(p));
  EXPECT_NO_THROW(check_same_plan(dir.path, *back, p));
  auto other = p;
  other.pairs = 8;
  try {
    check_same_plan(dir.path, *back, other);
    FAIL();
  } catch (const ArenaFailure& f) {
    EXPECT_EQ(f.kind, ArenaFailureKind::plan_mismatch);
    // The semicolon right after "pairs" shows that no other field is listed as different.
    EXPECT_NE(f.text.find("differs in: pairs;"), std::string::npos) << f.text;
  }
}

// Each number a record or a plan holds is checked against its range: read
// into a narrower type or from a float, it would wrap or be undefined.
TEST(RunFolder, NumbersOutOfTheirRangeAndDeepLinesAreRefused) {
  // Changes one field of an otherwise valid record, so a refusal can only come from that field.
  auto with = [](const char* key, Json value) {
    auto j = record_json(record(0));
    j[key] = std::move(value);
    return j.dump();
  };
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Some values would look valid once narrowed to 32 bits: seed 2^32 becomes 0, and status
  // 4294967298 = 2^32 + 2 becomes 2.
  const std::string lines[] = {
      with("game", 1e300),
      with("game", -1),
      with("seed", 4294967296u),
      with("status", 4294967298u),
      with("wall", -1.5),
      with("slots", Json::array({1e10, 0})),
      with("turns", 2.5),
      R"({"x":)" + nested(100000) + "}",
      R"({"game":0,"wall":1e99999})",  // beyond a double: nlohmann throws out_of_range, not parse_error
      with("verdict", Json::parse(nested(40))),
  };
  for (const auto& line : lines) {
    testing::TempFolder dir;
    // The line feed matters: without it the line could be skipped as torn instead of refused.
    std::ofstream(results_file(dir.path)) << line << "\n";
    try {
      load_results(dir.path, 4);
      // Cut to 100 characters because the deepest line holds 200000 brackets.
      ADD_FAILURE() << "accepted " << line.substr(0, 100);
    } catch (const ArenaFailure& f) {
      EXPECT_EQ(f.kind, ArenaFailureKind::run_files);
      EXPECT_NE(f.text.find("results.jsonl:1 is not a game record"), std::string::npos) << f.text;
    }
  }
  // 2 * 4611686018427387904 pairs is 2^63 games: the count would wrap.
  PlanParams p;
  p.players = {{"a", "./a", "/x"}, {"b", "./b", "/y"}};
  p.pairs = 1;
  for (const char* pairs : {"4611686018427387904", "1e300", "0"}) {
    testing::TempFolder dir;
    auto text = arena_json(p).dump();
    // Skips the 8 characters of "pairs": and replaces the single digit after them, so p.pairs must
    // stay a one-digit 1. Editing the text allows values such as 1e300 that the field itself could
    // not hold.
    text.replace(text.find("\"pairs\":1") + 8, 1, pairs);
    std::ofstream(arena_file(dir.path)) << text;
    try {
      read_arena_file(dir.path);
      ADD_FAILURE() << "accepted pairs " << pairs;
    } catch (const ArenaFailure& f) {
      EXPECT_EQ(f.kind, ArenaFailureKind::run_files);
      EXPECT_NE(f.text.find("\"pairs\""), std::string::npos) << f.text;
    }
  }
}

}  // namespace
}  // namespace slotarena
