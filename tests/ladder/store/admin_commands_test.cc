// The admin commands on a data folder, as `slotladder admin` runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ladder/db/database.h"
#include "ladder/store/admin_commands.h"
#include "ladder/store/ladder_store.h"

namespace slotladder {
namespace {

namespace fs = std::filesystem;

// Each test starts from an empty folder of its own. The commands get only target_, so whatever
// they share between calls has to pass through the disk.
class AdminCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("slotladder-admin-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Only the parent folder is created here. The data folder itself is left for the command to
    // make, which is what lets a test check its permissions.
    target_.data_dir = (root_ / "ladder").string();
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  AdminTarget target_;
};

TEST_F(AdminCommands, TokenMakesAPrivateDataFolderAndPrintsOnlyTheToken) {
  std::string printed = admin_token(target_, Role::author, "ann");
  ASSERT_EQ(printed.size(), 3u + 64u + 1u);
  EXPECT_EQ(printed.back(), '\n');
  struct stat info {};
  ASSERT_EQ(::stat(target_.data_dir.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: everything for the owner,
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  auto db = open_database(database_url(target_));
  LadderStore store(*db);
  // The trailing newline is cut off first, since it is part of the printout and not of the token.
  auto holder = store.authenticate(printed.substr(0, printed.size() - 1));
  ASSERT_TRUE(holder.has_value());
  EXPECT_EQ(holder->role, Role::author);
  EXPECT_EQ(holder->name, "ann");
}

TEST_F(AdminCommands, MissingOrUnknownThingsAreNamed) {
  EXPECT_THROW(admin_token(AdminTarget{}, Role::admin, "root"), StoreFailure);
  EXPECT_THROW(admin_token(target_, Role::admin, ""), StoreFailure);
  // Here the target and its folder are fine, and it is the version that does not exist.
  EXPECT_THROW(admin_retire(target_, std::string(64, 'a')), StoreFailure);
  EXPECT_THROW(admin_freeze(target_, {std::string(64, 'a'), std::string(64, 'b')}, 2), StoreFailure);
}

// Purge deletes the replay files retention lets go, and only files inside
// the replays folder: a stored name that is a link is taken away itself.
TEST_F(AdminCommands, PurgeDeletesOldReplaysAndForgetsThem) {
  double long_ago = 1e9;
  {
    auto db = open_database(database_url(target_));
    // Building the store creates the tables that the inserts below need. The enclosing block
    // closes store and database before the purge opens them for itself.
    LadderStore store(*db);
    for (const char* sha : {"a", "b"})
      db->query("INSERT INTO versions(sha, bot, author, cmd, file_name, kind, state, created, activated) "
                "VALUES ($1, $1, $1, 'x', 'x', 'file', 'active', 0, 0)",
                {std::string(sha)});
    db->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', 'a', 'b', 1, 'done', 0)");
    for (int i = 0; i < 2; ++i)
      db->query("INSERT INTO games(match_id, game_index, seat0, seat1, status, verdict, record, replay, played, winner)"
                " VALUES (1, $1, 'a', 'b', 1, 'v', '{}', $2, $3, -1)",
                {std::int64_t{i}, std::to_string(i) + ".jsonl.zst", long_ago});
  }
  fs::create_directories(root_ / "ladder" / "replays");
  std::ofstream(root_ / "ladder" / "replays" / "0.jsonl.zst") << "zst";
  std::ofstream(root_ / "keep") << "outside";
  fs::create_symlink(root_ / "keep", root_ / "ladder" / "replays" / "1.jsonl.zst");

  // With no last games and no top versions protected and one day of age allowed, both replays go.
  // The link counts as one of them.
  EXPECT_EQ(admin_purge(target_, RetentionConfig{0, 0, 1}), "purged 2 replays\n");
  EXPECT_FALSE(fs::exists(root_ / "ladder" / "replays" / "0.jsonl.zst"));
  // exists() would follow the link to its target, while is_symlink() looks at the link itself.
  EXPECT_FALSE(fs::is_symlink(root_ / "ladder" / "replays" / "1.jsonl.zst"));
  EXPECT_TRUE(fs::exists(root_ / "keep"));
  auto db = open_database(database_url(target_));
  // The purge must clear the replay column too, or the games would name files that are gone.
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM games WHERE replay IS NULL")[0].integer(0), 2);
  EXPECT_EQ(db->query("SELECT COUNT(*) FROM games")[0].integer(0), 2);  // records stay
}

}  // namespace
}  // namespace slotladder
