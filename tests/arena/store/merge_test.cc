/*
 * Writes small result files into temporary folders, merges them with merge_results and checks
 * which record of each game is kept, or which error is raised. A well-formed merge keeps one
 * record a game along with the file it came from, and copy_stderr_files then uses such a record to
 * fetch the game's standard error file. Refusals are checked by kind and by text, since the
 * message has to lead its reader to the game or line at fault.
 */
#include "arena/store/merge.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "arena/base/arena_failure.h"
#include "arena_support.h"

namespace slotarena {
namespace {

// Two calls with equal arguments give identical text, which is what makes an exact duplicate;
// changing `wall` alone makes a different record of the same game.
std::string line(std::int64_t game, const std::string& verdict, double wall = 1.5,
                 std::optional<std::string> stderr_file = std::nullopt) {
  GameRecord r;
  r.seats[0].stderr_file = std::move(stderr_file);
  r.game = game;
  r.pair = game / 2;
  r.status = verdict == "draw" ? 1 : 2;
  r.verdict = verdict;
  r.wall_seconds = wall;
  r.seats[0].name = std::string("a");
  r.seats[1].name = std::string("b");
  return record_json(r).dump() + "\n";
}

struct Files {
  testing::TempFolder dir;
  std::vector<std::string> paths;
  void add(const std::string& text) {
    // The name takes the count before the push, so files are results-0.jsonl, results-1.jsonl and
    // so on, in the order merge_results sees them.
    paths.push_back(dir / ("results-" + std::to_string(paths.size()) + ".jsonl"));
    // The temporary stream closes at the end of the statement, so the text is on disk before any
    // merge reads it.
    std::ofstream(paths.back()) << text;
  }
};

TEST(Merge, TheSameRecordTwiceCountsOnce) {
  Files f;
  f.add(line(0, "win") + line(1, "draw"));
  // The torn tail has no line feed and is dropped without an error, which leaves games 0, 1 and 2.
  // Game 1 stays credited to the first file.
  f.add(line(1, "draw") + line(2, "win") + "{\"game\": 3, \"torn");
  auto m = merge_results(f.paths, 4, false);
  ASSERT_EQ(m.games.size(), 3u);
  EXPECT_EQ(m.exact_duplicates, 1);
  EXPECT_EQ(m.games.at(1).file, f.paths[0]);
}

TEST(Merge, TwoDifferentRecordsOfAGameAreRefusedNamingIt) {
  // A game played twice differs at least in its times, even with the same verdict.
  for (const auto& second : {line(1, "win"), line(1, "draw", 2.5)}) {
    Files f;
    f.add(line(0, "win") + line(1, "draw"));
    f.add(second);
    try {
      // With the last argument false a conflict throws; with true, as below, the record from the
      // earlier file wins and the conflict is counted.
      merge_results(f.paths, 4, false);
      ADD_FAILURE() << "merged";
    } catch (const ArenaFailure& e) {
      EXPECT_EQ(e.kind, ArenaFailureKind::run_files);
      EXPECT_NE(e.text.find("game 1 has two different records"), std::string::npos) << e.text;
      EXPECT_NE(e.text.find(f.paths[1]), std::string::npos) << e.text;
    }
    auto kept = merge_results(f.paths, 4, true);
    EXPECT_EQ(kept.games.at(1).record.verdict, "draw");
    // In the second case both verdicts are "draw", so only this count shows that a conflict was
    // seen.
    EXPECT_EQ(kept.conflicts_kept_first, 1);
  }
}

// A record names its standard error file; merge copies it to that name in
// the folder it merges into, which must not be anywhere else.
TEST(Merge, StandardErrorNamesOutsideTheirFolderAreRefused) {
  for (const char* name : {"../x.txt", "/etc/passwd", "stderr/../x.txt", "stderr/..", "stderr/", "stderr//x",
                           "stderr/a/b", "x.txt", "stderr/x\ny", "", "stderr"}) {
    Files f;
    // The bad name sits on the second line after a good record, so the expected ":2" also checks
    // the line number.
    f.add(line(0, "win") + line(1, "draw", 1.5, name));
    try {
      merge_results(f.paths, 4, false);
      ADD_FAILURE() << "merged " << name;
    } catch (const ArenaFailure& e) {
      EXPECT_EQ(e.kind, ArenaFailureKind::run_files);
      EXPECT_NE(e.text.find(f.paths[0] + ":2 is not a game record"), std::string::npos) << e.text;
    }
  }
  // The counterpart: a plain file name directly under stderr/ is accepted and kept unchanged.
  Files f;
  f.add(line(1, "draw", 1.5, "stderr/game1-seat0.txt"));
  EXPECT_EQ(*merge_results(f.paths, 4, false).games.at(1).record.seats[0].stderr_file, "stderr/game1-seat0.txt");
}

TEST(Merge, AReturnedStandardErrorFileThatIsALinkIsNotCopied) {
  testing::TempFolder from, target, elsewhere;
  std::ofstream(elsewhere / "secret") << "only the organiser may read this\n";
  std::filesystem::create_directory(from / "stderr");
  // The target's folder exists, so a copy could not fail merely for want of a place to go.
  std::filesystem::create_directory(target / "stderr");
  std::filesystem::create_symlink(elsewhere / "secret", from / "stderr/game1-seat0.txt");
  std::ofstream(from / "results-0.jsonl") << line(1, "draw", 1.5, "stderr/game1-seat0.txt");
  // Merging succeeds because the name itself is well formed; the link is found only when the file
  // is to be copied.
  auto merged = merge_results({from / "results-0.jsonl"}, 4, false);
  try {
    copy_stderr_files(merged.games.at(1), target.path);
    ADD_FAILURE() << "copied";
  } catch (const ArenaFailure& e) {
    EXPECT_EQ(e.kind, ArenaFailureKind::run_files);
    EXPECT_NE(e.text.find("game 1 of " + from / "results-0.jsonl"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find(from / "stderr/game1-seat0.txt is a symbolic link"), std::string::npos) << e.text;
  }
  EXPECT_FALSE(std::filesystem::exists(target / "stderr/game1-seat0.txt"));
}

}  // namespace
}  // namespace slotarena
