// Who may do what: tokens stored hashed, bot names owned by their first
// author, versions retired only by their author or an admin.
#include <algorithm>

#include "support/store_fixture.h"

namespace slotladder::testing {
namespace {

using Access = StoreTest;

// Three roles share the holder name "ann", so each token must lead back to its own role, not just
// to a name.
TEST_P(Access, TokensAreStoredHashedAndNameTheirHolder) {
  for (Role role : {Role::admin, Role::author, Role::worker}) {
    SCOPED_TRACE(role_name(role));
    std::string token = store_->create_token(role, "ann", now_);
    EXPECT_EQ(token.rfind("sl_", 0), 0u);
    // The prefix "sl_" takes 3 characters and the secret part 64, so a token is 67 long.
    EXPECT_EQ(token.size(), 3u + 64u);
    auto holder = store_->authenticate(token);
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ(holder->role, role);
    EXPECT_EQ(holder->name, "ann");
    // The raw token is looked for in both text columns, since a swapped argument could leave it
    // readable under name as well as under hash.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tokens WHERE hash = '" + token + "' OR name = '" + token + "'"), 0);
    std::string near = token;
    // A last character of '0' becomes '1' and any other becomes '0', so the altered token always
    // differs while keeping its length and prefix.
    near.back() = near.back() == '0' ? '1' : '0';
    // The last wrong value is the stored hash itself: reading the tokens table must not yield
    // something that can be presented as a token.
    for (const std::string& wrong : {near, token.substr(0, 40), std::string(), token_hash(token)})
      EXPECT_FALSE(store_->authenticate(wrong).has_value()) << wrong;
  }
}

// The list names every token by its stored hash, newest first, with its
// last use once accepted; a revoked one is refused from then on.
TEST_P(Access, TokensAreListedAndRevoked) {
  std::string older = store_->create_token(Role::author, "ann", now_);
  // Created one second later, so that newest first is a definite order: index 0 is this token and
  // index 1 the older one.
  std::string newer = store_->create_token(Role::worker, "w", now_ + 1);
  // Only the older token is used before the listing, at now_ + 5, which is why the newer one has
  // no last use below.
  ASSERT_TRUE(store_->authenticate(older, now_ + 5).has_value());
  auto listed = store_->tokens();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, token_hash(newer));
  EXPECT_EQ(listed[0].role, Role::worker);
  EXPECT_FALSE(listed[0].last_used.has_value());
  EXPECT_EQ(listed[1].name, "ann");
  EXPECT_DOUBLE_EQ(listed[1].created, now_);
  EXPECT_EQ(listed[1].last_used, now_ + 5);
  EXPECT_FALSE(listed[1].revoked);

  EXPECT_TRUE(store_->revoke_token(listed[1].id).revoked);
  EXPECT_FALSE(store_->authenticate(older).has_value());
  EXPECT_TRUE(store_->authenticate(newer).has_value());
  EXPECT_TRUE(store_->tokens()[1].revoked);
  // Revoking a token twice is no error; it answers with the same revoked state. Only an id that
  // was never stored is not_found.
  EXPECT_TRUE(store_->revoke_token(listed[1].id).revoked);
  try {
    store_->revoke_token(token_hash("sl_nothing"));
    FAIL() << "an unknown token was revoked";
  } catch (const StoreFailure& failure) {
    EXPECT_EQ(failure.kind(), StoreFailure::Kind::not_found);
  }
}

TEST_P(Access, ABotNameBelongsToItsFirstAuthor) {
  submit("shared", "ann");
  VersionUpload mine{std::string(64, 'a'), "shared", "ann", "./x", "x", "file"};
  EXPECT_TRUE(store_->submit_version(mine, now_).created);
  // This sha differs from both of ann's, so the refusal can only come from the bot name's owner,
  // not from a repeated upload.
  VersionUpload theirs{std::string(64, 'b'), "shared", "bob", "./x", "x", "file"};
  try {
    store_->submit_version(theirs, now_);
    FAIL() << "bob took ann's bot name";
  } catch (const StoreFailure& failure) {
    EXPECT_EQ(failure.kind(), StoreFailure::Kind::forbidden);
  }
  // The same upload again answers its current state.
  auto again = store_->submit_version(mine, now_ + 1);
  EXPECT_FALSE(again.created);
  EXPECT_EQ(again.version.state, kValidating);
  // One check match comes from the submission at the top and one from ann's second version; the
  // refused upload and the repeated one add none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE kind = 'validation'"), 2);
}

TEST_P(Access, OnlyItsAuthorOrAnAdminRetiresAVersion) {
  struct Case {
    Role role;
    const char* name;
    bool allowed;
  } cases[] = {
      {Role::author, "bob", false},
      {Role::worker, "ann", false},
      {Role::author, "ann", true},
      {Role::admin, "root", true},
  };
  // The worker named "ann" carries the author's name without the author's role, so a name match
  // alone must not be enough.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(role_name(c.role)) + " " + c.name);
    // Each case retires a version of its own under a distinct bot name, because an allowed case
    // leaves its version retired.
    std::string sha = active(std::string("bot-") + role_name(c.role) + c.name, "ann");
    try {
      EXPECT_EQ(store_->retire_version(sha, {c.role, c.name}, now_).state, kRetired);
      // Reached only when the retirement went through; a refusal jumps to the handler, which
      // checks the opposite and that the version is still active.
      EXPECT_TRUE(c.allowed);
    } catch (const StoreFailure& failure) {
      EXPECT_FALSE(c.allowed) << failure.what();
      EXPECT_EQ(failure.kind(), StoreFailure::Kind::forbidden);
      EXPECT_EQ(store_->version(sha)->state, kActive);
    }
  }
  try {
    // An admin asks, so permission cannot be the reason for the refusal: no version has this sha.
    store_->retire_version(std::string(64, 'f'), {Role::admin, "root"}, now_);
    FAIL();
  } catch (const StoreFailure& failure) {
    EXPECT_EQ(failure.kind(), StoreFailure::Kind::not_found);
  }
}

TEST_P(Access, ARetiredVersionLeavesTheBoardAndTheQueue) {
  std::string a = active("a", "ann"), b = active("b", "bob"), c = active("c", "cyd");
  EXPECT_EQ(store_->fill_queue(now_), 4);
  store_->retire_version(a, {Role::author, "ann"}, now_);
  for (const auto& m : store_->queue()) EXPECT_TRUE(m.seat_a != a && m.seat_b != a);
  for (const auto& v : store_->leaderboard(now_)) EXPECT_NE(v.sha, a);
  // Three active versions less the retired one.
  EXPECT_EQ(store_->leaderboard(now_).size(), 2u);
}

TEST_P(Access, FreezingClosesSubmissionsAndQueuesTheFinals) {
  std::string a = active("a", "ann"), b = active("b", "bob"), c = active("c", "cyd");
  // Puts rated matches in the queue first, so that the check for finals matches alone shows the
  // freeze cleared them.
  store_->fill_queue(now_);
  store_->freeze({a, b, c}, 2, now_);
  EXPECT_TRUE(store_->frozen());
  EXPECT_EQ(store_->finals().versions.size(), 3u);
  EXPECT_EQ(store_->finals().pairs, 2);
  auto queued = store_->queue();
  EXPECT_EQ(queued.size(), 6u);  // 3 pairings × 2
  for (const auto& m : queued) EXPECT_EQ(m.kind, kFinals);
  // A frozen ladder gets no new rated matches, even when its queue has room.
  EXPECT_EQ(store_->fill_queue(now_), 0);
  try {
    submit("late", "ann");
    FAIL() << "a submission while frozen";
  } catch (const StoreFailure& failure) {
    EXPECT_EQ(failure.kind(), StoreFailure::Kind::frozen);
  }
  // Finals results are rated and logged.
  Lease l = lease_next();
  EXPECT_EQ(l.kind, kFinals);
  EXPECT_TRUE(store_->submit_result(played(l, kSeat0Wins, kDraw), now_).accepted);
  EXPECT_EQ(count("SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL"), 1);
  auto table = store_->finals_table();
  // Six finals matches were queued and one has been played.
  EXPECT_EQ(table.matches_left, 5);
  // Rows and columns of the table follow the order of table.versions, so a sha is turned into its
  // position there. A sha missing from the list would give the list's size, one past the last
  // valid index.
  auto at = [&](const std::string& sha) {
    return std::find(table.versions.begin(), table.versions.end(), sha) - table.versions.begin();
  };
  auto first = at(l.versions[0].version), second = at(l.versions[1].version);
  // A win and a draw give 1 + 0.5 = 1.5 to the version in the lease's first place, and 0 + 0.5 =
  // 0.5 to the other, over the match's two games.
  EXPECT_EQ(table.points[first][second], 1.5);
  EXPECT_EQ(table.points[second][first], 0.5);
  EXPECT_EQ(table.games[first][second], 2);
}

TEST_P(Access, MigrationsApplyOnceWhateverTheNumberOfStarts) {
  active("a", "ann");
  // Constructing a store applies the migrations, so these two act as further server starts on a
  // database that already holds rows.
  LadderStore again(*db_, config());
  LadderStore third(*db_, config());
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM versions"), 1);
  // With nothing left to apply, the call still answers 3, the schema's level, not the number of
  // migrations it just ran.
  EXPECT_EQ(apply_migrations(*db_, now_), 3);
}

// Runs every test above once for each kind that database_kinds() gives, so an expectation here has
// to hold on all of them.
INSTANTIATE_TEST_SUITE_P(Databases, Access, ::testing::ValuesIn(database_kinds()), DatabaseKindName());

}  // namespace
}  // namespace slotladder::testing
