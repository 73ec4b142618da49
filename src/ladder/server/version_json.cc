/*
 * Builds the JSON bodies of the API's answers from the store's records. The functions are
 * independent and hold no state: each copies fields under the names clients read, so renaming a
 * key here changes the API. Route handlers fetch the records and pass them in.
 */
#include "ladder/server/version_json.h"

#include "arena/store/run_json.h"

namespace slotladder {

using slotarena::optional_json;

Json version_json(const Version& v) {
  Json j{{"version", v.sha},
         {"bot", v.bot},
         {"author", v.author},
         {"cmd", v.cmd},
         {"state", v.state},
         {"games", v.games},
         {"rating", v.rating},
         {"rd", v.rd},
         {"volatility", v.volatility},
         {"provisional", v.provisional},
         {"bt", optional_json(v.bt)},
         {"bt_low", optional_json(v.bt_low)},
         {"bt_high", optional_json(v.bt_high)},
         {"last_game", optional_json(v.last_game)}};
  // The key exists for rejected versions only; in other states it is absent, not null.
  if (v.state == kRejected) j["stderr"] = v.stderr_text;
  return j;
}

// Rank is the position in `versions`, so the caller must pass them already sorted. Equal ratings
// still get different ranks: three tied versions come out as 1, 2 and 3.
Json leaderboard_json(const std::vector<Version>& versions) {
  Json list = Json::array();
  int rank = 0;
  for (const auto& v : versions)
    list.push_back(Json{{"rank", ++rank},
                        {"bot", v.bot},
                        {"author", v.author},
                        {"version", v.sha},
                        {"rating", v.rating},
                        {"rd", v.rd},
                        {"provisional", v.provisional},
                        {"games", v.games},
                        {"bt", optional_json(v.bt)},
                        {"bt_low", optional_json(v.bt_low)},
                        {"bt_high", optional_json(v.bt_high)},
                        {"last_game", optional_json(v.last_game)}});
  return Json{{"versions", std::move(list)}};
}

// `replay` is a path to fetch, not the data: game 7 gives "/api/games/7/replay", or null when the
// record has no replay.
Json game_json(const LadderGame& g) {
  return Json{{"game", g.id},
              {"match", g.match},
              {"seat0", g.seat0},
              {"seat1", g.seat1},
              {"status", g.status},
              {"verdict", g.verdict},
              {"replay", g.replay ? Json("/api/games/" + std::to_string(g.id) + "/replay") : Json(nullptr)},
              {"played", g.played},
              {"failure", optional_json(g.failure)}};
}

// Names the worker and its deadline but leaves out the lease token, which lease_json alone hands
// out.
Json queued_match_json(const QueuedMatch& m) {
  return Json{{"match", m.id},
              {"kind", m.kind},
              {"seat_a", m.seat_a},
              {"seat_b", m.seat_b},
              {"state", m.state},
              {"worker", optional_json(m.worker)},
              {"lease_deadline", optional_json(m.lease_deadline)},
              {"created", m.created},
              {"attempts", m.attempts}};
}

// Versions keep the order they have in the lease, cut down to hash, bot and command.
Json lease_json(const Lease& lease) {
  Json versions = Json::array();
  for (const auto& v : lease.versions) versions.push_back(Json{{"version", v.version}, {"bot", v.bot}, {"cmd", v.cmd}});
  return Json{{"match", lease.match},
              {"lease", lease.token},
              {"deadline", lease.deadline},
              {"lease_seconds", lease.lease_seconds},
              {"kind", lease.kind},
              {"seed", lease.seed},
              {"versions", std::move(versions)}};
}

}  // namespace slotladder
