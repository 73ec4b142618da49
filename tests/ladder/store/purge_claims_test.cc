// `slotladder admin purge` on a ladder's data folder, and the server's
// background loop that purges by itself: the bytes each reports are the
// bytes gone from replays/, and each keeps every replay the retention
// rule protects (finals games, the top versions' games, each version's last
// games); the records stay, so the ratings recomputed after it are the ones
// before.
#include <filesystem>
#include <fstream>
#include <set>

#include "ladder/server/background_loops.h"
#include "ladder/store/admin_commands.h"
#include "support/store_fixture.h"

namespace slotladder::testing {
namespace {

namespace fs = std::filesystem;

class PurgeClaims : public StoreTest {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("slotladder-purge-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    target_.data_dir = (root_ / "ladder").string();
    db_ = open_database(database_url(target_));
    store_ = std::make_unique<LadderStore>(*db_, config());
  }
  void TearDown() override {
    store_.reset();
    db_.reset();
    fs::remove_all(root_);
  }

  fs::path replays() const { return fs::path(target_.data_dir) / "replays"; }
  std::uintmax_t replay_bytes() const {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(replays())) total += entry.file_size();
    return total;
  }

  fs::path root_;
  AdminTarget target_;
};

// Purges as the admin command does, or as the server's loop does (which
// says what it freed on its standard error); the bytes it reports.
std::uintmax_t purge_by(bool server_loop, const AdminTarget& target, LadderStore& store, const RetentionConfig& rule,
                        double now, std::string& said) {
  if (!server_loop) {
    std::uintmax_t freed = 0;
    said = admin_purge(target, rule, &freed);
    return freed;
  }
  LoopConfig config;
  config.data_dir = target.data_dir;
  config.keep_last = rule.keep_last;
  config.keep_top = rule.top_k;
  config.purge_after_days = rule.purge_after_days;
  BackgroundLoops loops(store, config);
  ::testing::internal::CaptureStderr();
  loops.run_round(now);
  said = ::testing::internal::GetCapturedStderr();
  auto at = said.find("freed ");
  return at == std::string::npos ? 0 : std::stoull(said.substr(at + 6));
}

TEST_P(PurgeClaims, FreesTheBytesItReportsAndKeepsWhatFinalsAndRatingsNeed) {
  for (bool server_loop : {false, true}) {
    SCOPED_TRACE(server_loop ? "the server's loop" : "admin purge");
    if (server_loop) {
      TearDown();
      SetUp();
    }
    std::string top = active("top", "tia"), a = active("a", "ann"), b = active("b", "bob"), c = active("c", "cid");
    for (int i = 0; i < 2; ++i) play_rated(top, a, kSeat0Wins, kSeat1Wins);
    for (int i = 0; i < 3; ++i) play_rated(a, b, kSeat0Wins, kDraw);
    for (int i = 0; i < 3; ++i) play_rated(b, c, kSeat1Wins, kSeat0Wins);
    play_rated(a, c, kDraw, kSeat0Invalid);
    store_->freeze({a, b}, 1, now_);
    Lease finals = lease_next();
    ASSERT_EQ(finals.kind, kFinals);
    ASSERT_TRUE(store_->submit_result(played(finals, kSeat0Wins, kSeat0Wins), now_).accepted);

    // Every played game gets a replay file of a size of its own.
    fs::create_directories(replays());
    auto games = db_->query("SELECT id FROM games WHERE seat0 <> seat1 ORDER BY id");
    ASSERT_EQ(games.size(), 20u);
    for (const auto& row : games) {
      auto id = row.integer(0);
      std::string name = std::to_string(id) + ".jsonl.zst";
      std::ofstream(replays() / name) << std::string(static_cast<std::size_t>(1000 + 37 * id), 'z');
      store_->set_replay(id, name);
    }
    std::string ratings = admin_recompute(target_);
    auto before = replay_bytes();

    now_ += 40 * 86400.0;
    RetentionConfig rule{1, 1, 30};  // the last game of each version, the top version, 30 days
    std::string said;
    std::uintmax_t freed = purge_by(server_loop, target_, *store_, rule, now_, said);
    EXPECT_EQ(before - replay_bytes(), freed) << said;
    EXPECT_GT(freed, 0u) << said;

    // What is kept on disk is what the database still names, and it covers
    // the finals, the top version and each version's last game.
    std::set<std::int64_t> kept;
    for (const auto& row : db_->query("SELECT id, replay FROM games WHERE seat0 <> seat1")) {
      bool named = row[1].has_value();
      EXPECT_EQ(fs::exists(replays() / (std::to_string(row.integer(0)) + ".jsonl.zst")), named) << row.integer(0);
      if (named) kept.insert(row.integer(0));
    }
    auto ids = [&](const std::string& sql, const std::vector<SqlValue>& params) {
      std::set<std::int64_t> out;
      for (const auto& row : db_->query(sql, params)) out.insert(row.integer(0));
      return out;
    };
    auto needed = ids("SELECT g.id FROM games g JOIN matches m ON m.id = g.match_id WHERE m.kind = $1", {std::string(kFinals)});
    EXPECT_EQ(needed.size(), 2u);
    auto of_top = ids("SELECT id FROM games WHERE seat0 <> seat1 AND (seat0 = $1 OR seat1 = $1)", {top});
    needed.insert(of_top.begin(), of_top.end());
    for (const auto& v : {top, a, b, c})
      needed.merge(ids("SELECT MAX(id) FROM games WHERE seat0 <> seat1 AND (seat0 = $1 OR seat1 = $1)", {v}));
    for (auto id : needed) EXPECT_TRUE(kept.count(id)) << "game " << id << " lost a replay the rule keeps";
    EXPECT_LT(kept.size(), 20u);

    EXPECT_EQ(count("SELECT COUNT(*) FROM games WHERE seat0 <> seat1"), 20);  // records stay
    EXPECT_EQ(admin_recompute(target_), ratings);
    auto table = store_->finals_table();
    ASSERT_EQ(table.games.size(), 2u);
    EXPECT_EQ(table.games[0][1], 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, PurgeClaims, ::testing::Values(std::string("sqlite")), DatabaseKindName());

}  // namespace
}  // namespace slotladder::testing
