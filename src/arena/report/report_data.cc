#include "arena/report/report_data.h"

#include "arena/base/run_path.h"
#include "arena/stats/two_player_stats.h"
#include "arena/store/game_files.h"
#include "arena/store/replay_policy.h"

namespace slotarena {
namespace {

// The first player's Elo (and LLR, with an SPRT) after each game, in the
// order the games finished.
Json duel_progress(const PlanParams& p, const std::vector<GameRecord>& records) {
  Json progress = Json::array();
  Wdl wdl;
  for (const GameRecord& r : records) {
    count_result(wdl, r.status, game_at(p, r.game).seat0 == 0 ? 0 : 1);
    EloSummary s = trinomial(wdl);
    Json point = {{"games", wdl.games()}, {"elo", optional_json(s.elo)}, {"elo_pm", optional_json(s.elo_pm)}};
    point["elo_low"] = s.elo && s.elo_pm ? Json(*s.elo - *s.elo_pm) : Json(nullptr);
    point["elo_high"] = s.elo && s.elo_pm ? Json(*s.elo + *s.elo_pm) : Json(nullptr);
    // At a score of 0 or 1 only one of these is a number: the plot draws it
    // as a bound open on the other side.
    point["elo_lower"] = optional_json(s.elo_lower);
    point["elo_upper"] = optional_json(s.elo_upper);
    if (p.sprt) {
      SprtResult t = sprt(wdl, *p.sprt);
      point["llr"] = t.llr;
      point["lower"] = t.lower;
      point["upper"] = t.upper;
    }
    progress.push_back(std::move(point));
  }
  return progress;
}

}  // namespace

Json report_page_data(const PlanParams& p, const std::vector<GameRecord>& records, const Json& report,
                      const std::string& run_link, const std::function<bool(std::int64_t)>& replay_exists) {
  Json failures = Json::array();
  for (const GameRecord& r : records) {
    for (const SeatRecord& seat : r.seats) {
      // Losing on the board is no failure: only a player that broke down is.
      if (!seat.failure || *seat.failure == kLostOnSlots || *seat.failure == kLostNoLiveSlot) continue;
      Json f = {{"player", seat.name}, {"game", r.game}, {"failure", *seat.failure},
                {"signal", optional_json(seat.signal)}};
      // The record names its file: the page links it only when that name
      // stays inside the run folder, and shows any other as text.
      f["stderr"] = nullptr;
      if (seat.stderr_file && is_plain_run_path(*seat.stderr_file)) f["stderr"] = *seat.stderr_file;
      if (seat.stderr_file && !is_plain_run_path(*seat.stderr_file)) f["stderr_text"] = *seat.stderr_file;
      f["replay"] = replay_exists(r.game) ? Json("replays/" + replay_file_name(r.game)) : Json(nullptr);
      failures.push_back(std::move(f));
    }
  }
  Json data = {{"report", report}, {"run_link", run_link}, {"failures", failures}};
  if (p.kind == RunKind::duel) data["progress"] = duel_progress(p, records);
  return data;
}

}  // namespace slotarena
