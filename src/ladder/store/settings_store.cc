// Freezing the ladder for its finals: submissions close, the rated matches
// still queued are dropped, and the round robin between the chosen versions
// is queued (`pairs` matches per pairing, each a game pair with seats
// swapped). Finals results are rated like any others and enter the match
// log; the finals table ranks the finalists by Bradley-Terry over them.
#include <algorithm>
#include <map>

#include "ladder/store/ladder_store.h"
#include "ladder/store/store_keys.h"
#include "ladder/store/store_rows.h"

namespace slotladder {

namespace {

// Items go in unescaped, so none may contain a comma if split() is to give the same list back. No
// items give an empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// Reverses joined(): "ab,cd" gives two items. Empty pieces are dropped, so "ab,,cd" also gives
// two, and an empty text gives an empty list rather than one blank name; finals() relies on that
// when no finalists are stored.
std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Reads through the handle it is given, so that freeze() can look at the flag inside its own
// transaction. A missing row comes back as nullopt, and the caller picks the default.
std::optional<std::string> setting_in(Database& db, const char* key) {
  auto rows = db.query("SELECT value FROM settings WHERE key = $1", {std::string(key)});
  if (rows.empty()) return std::nullopt;
  return rows[0].text(0);
}

}  // namespace

bool LadderStore::frozen() { return setting(store_keys::kFrozen).value_or("0") == "1"; }

// The versions and pairs are those of the latest freeze and are still returned after unfreeze(),
// which resets only the flag. On a ladder that was never frozen this gives false, an empty list
// and 0.
FinalsState LadderStore::finals() {
  FinalsState state;
  state.frozen = frozen();
  state.versions = split(setting(store_keys::kFinalsVersions).value_or(""));
  state.pairs = std::stoi(setting(store_keys::kFinalsPairs).value_or("0"));
  return state;
}

void LadderStore::freeze(const std::vector<std::string>& versions, int pairs, double now) {
  std::vector<std::string> finalists = versions;
  // Sorting puts duplicates side by side for adjacent_find, and it also fixes the stored order,
  // which finals_table() uses as its row and column order.
  std::sort(finalists.begin(), finalists.end());
  if (std::adjacent_find(finalists.begin(), finalists.end()) != finalists.end())
    throw StoreFailure(StoreFailure::Kind::invalid, "a version is named twice among the finalists");
  if (finalists.size() == 1)
    throw StoreFailure(StoreFailure::Kind::invalid, "the finals need at least two versions (or none)");
  // An empty list is allowed and freezes the ladder without finals; pairs is then not checked, and
  // 0 is stored for it.
  if (!finalists.empty() && (pairs < 1 || pairs > 10000))
    throw StoreFailure(StoreFailure::Kind::invalid, "pairs must be between 1 and 10000 matches per pairing");
  db_.transaction([&](Database& tx) {
    // This check and the ones on each version come before the first write, so a refused freeze has
    // changed no setting and dropped no match.
    if (setting_in(tx, store_keys::kFrozen).value_or("0") == "1")
      throw StoreFailure(StoreFailure::Kind::frozen, "the ladder is frozen already");
    for (const auto& sha : finalists) {
      auto rows = tx.query("SELECT state FROM versions WHERE sha = $1", {sha});
      if (rows.empty()) throw StoreFailure(StoreFailure::Kind::not_found, "no version " + sha);
      if (rows[0].text(0) != kActive)
        throw StoreFailure(StoreFailure::Kind::invalid,
                           "version " + sha + " is " + rows[0].text(0) + "; only active versions play the finals");
    }
    // The keys may still be there from an earlier freeze, so each write inserts the row or
    // overwrites it.
    auto put = [&](const char* key, const std::string& value) {
      tx.query("INSERT INTO settings(key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
               {std::string(key), value});
    };
    put(store_keys::kFrozen, "1");
    put(store_keys::kFinalsVersions, joined(finalists));
    put(store_keys::kFinalsPairs, std::to_string(finalists.empty() ? 0 : pairs));
    // Only queued rated matches are dropped. A leased one keeps its lease and can still be
    // reported and rated, and queued validation matches stay in the queue.
    tx.query("UPDATE matches SET state = $1 WHERE state = $2 AND kind = $3",
             {std::string(kFailed), std::string(kQueued), std::string(kRated)});
    // random_ is shared with submit_version(), which takes the same mutex; here it is held for the
    // whole loop, inserts included.
    std::lock_guard lock(random_mutex_);
    // Each unordered pairing is visited once: 4 finalists have 6 pairings, so pairs = 3 queues 18
    // matches. An odd p puts the later finalist in seat_a, so the two take turns at it from match
    // to match.
    for (std::size_t i = 0; i < finalists.size(); ++i)
      for (std::size_t j = i + 1; j < finalists.size(); ++j)
        for (int p = 0; p < pairs; ++p)
          tx.query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ($1, $2, $3, $4, $5, $6)",
                   {std::string(kFinals), p % 2 ? finalists[j] : finalists[i], p % 2 ? finalists[i] : finalists[j],
                    static_cast<std::int64_t>(random_() & 0x7fffffff), std::string(kQueued), now});
  });
}

FinalsTable LadderStore::finals_table() {
  FinalsTable table;
  table.versions = finals().versions;
  std::size_t n = table.versions.size();
  table.points.assign(n, std::vector<double>(n, 0));
  table.games.assign(n, std::vector<int>(n, 0));
  std::map<std::string, std::size_t> index;
  // A version's place in the stored list is its index in both matrices and in the matches given to
  // the fit.
  for (std::size_t i = 0; i < n; ++i) index[table.versions[i]] = i;
  std::map<std::int64_t, BtMatch> by_match;
  for (const auto& row : db_.query("SELECT g.match_id, g.seat0, g.seat1, g.status FROM games g JOIN matches m ON "
                                   "m.id = g.match_id WHERE m.kind = $1 AND m.state = $2 ORDER BY g.id",
                                   {std::string(kFinals), std::string(kDone)})) {
    auto s0 = index.find(row.text(1)), s1 = index.find(row.text(2));
    // Finals games of an earlier freeze may name versions that are not in the current list; they
    // have no row here and are left out.
    if (s0 == index.end() || s1 == index.end()) continue;
    double points0 = slotarena::seat0_points(static_cast<int>(row.integer(3)));
    // A cell holds the row version's points against the column version. Each game adds 1 in total
    // across the two mirrored cells, and one game to both counts.
    table.points[s0->second][s1->second] += points0;
    table.points[s1->second][s0->second] += 1 - points0;
    ++table.games[s0->second][s1->second];
    ++table.games[s1->second][s0->second];
    // One game pair per match, from the lower index's side.
    auto& m = by_match[row.integer(0)];
    // The two games of a match have their seats swapped, so the side is fixed by index, not by
    // seat. With seat 0 at index 2, seat 1 at index 0 and points0 = 1, a is 0 and points_a grows
    // by 1 - 1 = 0.
    std::size_t a = std::min(s0->second, s1->second), b = std::max(s0->second, s1->second);
    m.a = a;
    m.b = b;
    m.points_a += a == s0->second ? points0 : 1 - points0;
    ++m.games;
  }
  std::vector<BtMatch> matches;
  for (auto& [id, m] : by_match) matches.push_back(m);
  auto fits = refit_bradley_terry(n, matches, config_.bt);
  // The fits carry no version here, so they must come back in the order of table.versions for the
  // three lists to line up with it.
  for (const auto& fit : fits) {
    table.bt.push_back(fit.bt);
    table.bt_low.push_back(fit.bt_low);
    table.bt_high.push_back(fit.bt_high);
  }
  // Finals matches that were set aside as failed are not counted, so this can reach 0 although
  // some pairings have fewer games than planned.
  table.matches_left = static_cast<int>(
      db_.query("SELECT COUNT(*) FROM matches WHERE kind = $1 AND (state = $2 OR state = $3)",
                {std::string(kFinals), std::string(kQueued), std::string(kLeased)})[0]
          .integer(0));
  return table;
}

// Only the flag changes: the finalists stay stored, so finals_table() keeps working, finals
// matches still queued stay queued, and the rated matches dropped by freeze() do not come back.
void LadderStore::unfreeze() { set_setting(store_keys::kFrozen, "0"); }

}  // namespace slotladder
