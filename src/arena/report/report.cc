#include "arena/report/report.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "arena/stats/bradley_terry.h"
#include "arena/stats/sprt.h"
#include "arena/store/plan_hash.h"

namespace slotarena {

namespace {

// The points of player index `who` in a record of plan `p`.
double points_of(const PlanParams& p, const GameRecord& r, int who) {
  auto spec = game_at(p, r.game);
  double seat0 = seat0_points(r.status);
  return spec.seat0 == who ? seat0 : 1 - seat0;
}

const char* const kLossKinds[] = {kLostOnSlots, kLostNoLiveSlot, kLostInvalidOutput, kLostTimeout, kLostCrash};

std::string fixed(const Json& v, const char* format, const char* none = "-") {
  if (v.is_null()) return none;
  char text[64];
  std::snprintf(text, sizeof text, format, v.get<double>());
  return text;
}

std::string percent(const Json& v) {
  if (v.is_null()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", v.get<double>() * 100);
  return text;
}

// Per pairing of players i < j, their game pairs (points from i's side).
std::vector<Pairing> pairings_of(const PlanParams& p, const std::vector<GameRecord>& records) {
  std::map<std::pair<int, int>, std::map<std::int64_t, PairResult>> by_pairing;
  for (const auto& r : records) {
    auto spec = game_at(p, r.game);
    int i = std::min(spec.seat0, spec.seat1), j = std::max(spec.seat0, spec.seat1);
    auto& pair = by_pairing[{i, j}][r.pair];
    pair.points += points_of(p, r, i);
    pair.games += 1;
  }
  std::vector<Pairing> out;
  for (auto& [players, pairs] : by_pairing) {
    Pairing pr{players.first, players.second, {}};
    for (auto& [id, pair] : pairs) pr.pairs.push_back(pair);
    out.push_back(std::move(pr));
  }
  return out;
}

Json duel_json(const PlanParams& p, const std::vector<GameRecord>& records) {
  auto counts = duel_counts(p, records);
  Json j;
  j["wdl"] = {counts.wdl.wins, counts.wdl.draws, counts.wdl.losses};
  j["penta"] = counts.penta.counts;
  j["trinomial"] = summary_json(trinomial(counts.wdl));
  j["pentanomial"] = summary_json(pentanomial(counts.penta));
  double seat0 = 0, as_seat[2] = {0, 0};
  std::int64_t seat_games[2] = {0, 0};
  for (const auto& r : records) {
    seat0 += seat0_points(r.status);
    int a_seat = game_at(p, r.game).seat0 == 0 ? 0 : 1;
    as_seat[a_seat] += points_of(p, r, 0);
    seat_games[a_seat] += 1;
  }
  auto ratio = [](double points, std::int64_t games) {
    return games > 0 ? Json(points / static_cast<double>(games)) : Json(nullptr);
  };
  j["seat0_score"] = ratio(seat0, static_cast<std::int64_t>(records.size()));
  j["score_as_seat"] = {ratio(as_seat[0], seat_games[0]), ratio(as_seat[1], seat_games[1])};
  j["sprt"] = p.sprt ? sprt_result_json(*p.sprt, sprt(counts.penta, *p.sprt)) : Json(nullptr);
  return j;
}

}  // namespace

DuelCounts duel_counts(const PlanParams& p, const std::vector<GameRecord>& records) {
  DuelCounts c;
  std::map<std::int64_t, std::pair<double, int>> pairs;
  for (const auto& r : records) {
    double points = points_of(p, r, 0);
    if (points == 1)
      ++c.wdl.wins;
    else if (points == 0)
      ++c.wdl.losses;
    else
      ++c.wdl.draws;
    auto& pair = pairs[r.pair];
    pair.first += points;
    pair.second += 1;
  }
  for (const auto& [id, pair] : pairs)
    if (pair.second == 2) ++c.penta.counts[static_cast<std::size_t>(std::lround(pair.first * 2))];
  return c;
}

Json summary_json(const EloSummary& s) {
  return {{"games", s.games},
          {"score", optional_json(s.score)},
          {"elo", optional_json(s.elo)},
          {"elo_pm", optional_json(s.elo_pm)},
          {"nelo", optional_json(s.nelo)},
          {"nelo_pm", optional_json(s.nelo_pm)},
          {"los", optional_json(s.los)},
          {"draw_ratio", optional_json(s.draw_ratio)}};
}

Json sprt_result_json(const SprtParams& params, const SprtResult& r) {
  Json j = sprt_json(params);
  j["llr"] = r.llr;
  j["lower"] = r.lower;
  j["upper"] = r.upper;
  j["decision"] = decision_name(r.decision);
  return j;
}

std::optional<std::int64_t> distinct_games(const std::vector<GameRecord>& records) {
  std::set<std::string> hashes;
  for (const auto& r : records)
    if (r.moves_hash) hashes.insert(*r.moves_hash);
  if (hashes.empty()) return std::nullopt;
  return static_cast<std::int64_t>(hashes.size());
}

bool repeats_make_stats_meaningless(const std::vector<GameRecord>& records) {
  std::int64_t hashed = 0;
  for (const auto& r : records) hashed += r.moves_hash ? 1 : 0;
  auto distinct = distinct_games(records);
  return hashed >= 4 && distinct && *distinct * 2 < hashed;
}

Json build_report(const PlanParams& p, const std::vector<GameRecord>& records, const ReportOptions& options) {
  Json report = {{"format", "slotarena-report"},
                 {"version", kReportVersion},
                 {"kind", p.kind == RunKind::duel ? "duel" : "tournament"},
                 {"plan_hash", plan_hash(p)},
                 {"games_planned", game_count(p)},
                 {"games_played", records.size()},
                 {"distinct_games", optional_json(distinct_games(records))},
                 {"repeats_warning", repeats_make_stats_meaningless(records)}};
  auto n = p.players.size();
  auto pairings = pairings_of(p, records);
  FitOptions fit;
  auto ratings = fit_bradley_terry(static_cast<int>(n), pairings, fit);
  auto intervals = bootstrap_intervals(static_cast<int>(n), pairings, fit, options.bootstrap_samples, p.seed);

  std::vector<Wdl> wdl(n);
  std::vector<std::map<std::string, std::int64_t>> losses(n);
  std::vector<std::vector<double>> points(n, std::vector<double>(n, 0));
  std::vector<std::vector<std::int64_t>> games(n, std::vector<std::int64_t>(n, 0));
  for (const auto& r : records) {
    auto spec = game_at(p, r.game);
    int seat_player[2] = {spec.seat0, spec.seat1};
    int winner = winner_seat(r.status);
    for (int seat = 0; seat < 2; ++seat) {
      auto me = static_cast<std::size_t>(seat_player[seat]);
      auto other = static_cast<std::size_t>(seat_player[1 - seat]);
      double mine = points_of(p, r, seat_player[seat]);
      points[me][other] += mine;
      games[me][other] += 1;
      if (winner < 0) {
        ++wdl[me].draws;
      } else if (winner == seat) {
        ++wdl[me].wins;
      } else {
        ++wdl[me].losses;
        const auto& failure = r.seats[static_cast<std::size_t>(seat)].failure;
        ++losses[me][failure ? *failure : "other"];
      }
    }
  }
  Json players = Json::array();
  for (std::size_t k = 0; k < n; ++k) {
    Json lost = Json::object();
    for (const char* kind : kLossKinds) lost[kind] = losses[k].count(kind) ? losses[k][kind] : 0;
    auto g = wdl[k].games();
    players.push_back({{"name", p.players[k].name},
                       {"games", g},
                       {"wins", wdl[k].wins},
                       {"draws", wdl[k].draws},
                       {"losses", wdl[k].losses},
                       {"score", g ? Json((static_cast<double>(wdl[k].wins) + static_cast<double>(wdl[k].draws) / 2) /
                                          static_cast<double>(g))
                                   : Json(nullptr)},
                       {"rating", optional_json(ratings[k])},
                       {"rating_low", optional_json(intervals[k].low)},
                       {"rating_high", optional_json(intervals[k].high)},
                       {"losses_by", lost}});
  }
  report["players"] = players;
  Json cross_points = Json::array(), cross_games = Json::array();
  for (std::size_t i = 0; i < n; ++i) {
    Json row_points = Json::array(), row_games = Json::array();
    for (std::size_t j = 0; j < n; ++j) {
      row_points.push_back(games[i][j] ? Json(points[i][j]) : Json(nullptr));
      row_games.push_back(games[i][j]);
    }
    cross_points.push_back(row_points);
    cross_games.push_back(row_games);
  }
  report["cross"] = {{"points", cross_points}, {"games", cross_games}};
  if (p.kind == RunKind::duel) report["duel"] = duel_json(p, records);
  return report;
}

namespace {

std::string duel_text(const Json& report) {
  const auto& d = report["duel"];
  const auto& a = report["players"][0];
  const auto& b = report["players"][1];
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%s vs %s: +%lld =%lld -%lld\n", a["name"].get<std::string>().c_str(),
                b["name"].get<std::string>().c_str(), d["wdl"][0].get<long long>(), d["wdl"][1].get<long long>(),
                d["wdl"][2].get<long long>());
  out += line;
  auto summary = [&](const char* label, const Json& s) {
    std::snprintf(line, sizeof line, "  %-9s score %s  Elo %s ± %s  nElo %s ± %s  LOS %s  draws %s\n", label,
                  fixed(s["score"], "%.4f").c_str(), fixed(s["elo"], "%+.2f").c_str(),
                  fixed(s["elo_pm"], "%.2f").c_str(), fixed(s["nelo"], "%+.2f").c_str(),
                  fixed(s["nelo_pm"], "%.2f").c_str(), percent(s["los"]).c_str(), percent(s["draw_ratio"]).c_str());
    out += line;
  };
  summary("per game", d["trinomial"]);
  summary("per pair", d["pentanomial"]);
  std::snprintf(line, sizeof line, "  seat 0 scored %s; %s scored %s in seat 0, %s in seat 1\n",
                fixed(d["seat0_score"], "%.4f").c_str(), a["name"].get<std::string>().c_str(),
                fixed(d["score_as_seat"][0], "%.4f").c_str(), fixed(d["score_as_seat"][1], "%.4f").c_str());
  out += line;
  if (!d["sprt"].is_null()) {
    const auto& s = d["sprt"];
    std::snprintf(line, sizeof line, "  SPRT [%g, %g] %s: LLR %.2f (%.2f, %.2f) decision %s\n", s["elo0"].get<double>(),
                  s["elo1"].get<double>(), s["model"].get<std::string>().c_str(), s["llr"].get<double>(),
                  s["lower"].get<double>(), s["upper"].get<double>(), s["decision"].get<std::string>().c_str());
    out += line;
  }
  return out;
}

std::string ratings_text(const Json& report) {
  std::string out;
  char line[512];
  const auto& players = report["players"];
  std::vector<std::size_t> order(players.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  auto rating = [&](std::size_t k) {
    const auto& r = players[k]["rating"];
    return r.is_null() ? -1e300 : r.get<double>();
  };
  std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) { return rating(x) > rating(y); });
  std::snprintf(line, sizeof line, "%4s  %-20s %8s %17s %6s %7s %6s %6s %6s\n", "rank", "name", "rating", "95%",
                "games", "score", "wins", "draws", "losses");
  out += line;
  int rank = 0;
  for (auto k : order) {
    const auto& pl = players[k];
    std::string interval = "[";
    interval += fixed(pl["rating_low"], "%+.0f") + ", " + fixed(pl["rating_high"], "%+.0f") + "]";
    std::snprintf(line, sizeof line, "%4d  %-20s %8s %17s %6lld %7s %6lld %6lld %6lld\n", ++rank,
                  pl["name"].get<std::string>().c_str(), fixed(pl["rating"], "%+.1f").c_str(), interval.c_str(),
                  pl["games"].get<long long>(), fixed(pl["score"], "%.4f").c_str(), pl["wins"].get<long long>(),
                  pl["draws"].get<long long>(), pl["losses"].get<long long>());
    out += line;
  }
  return out;
}

std::string cross_text(const Json& report) {
  const auto& players = report["players"];
  const auto& points = report["cross"]["points"];
  const auto& games = report["cross"]["games"];
  std::string out = "cross table (points of the row against the column, out of games):\n";
  char cell[64];
  std::snprintf(cell, sizeof cell, "%-20s", "");
  out += cell;
  for (std::size_t j = 0; j < players.size(); ++j) {
    std::snprintf(cell, sizeof cell, " %10zu", j + 1);
    out += cell;
  }
  out += "\n";
  for (std::size_t i = 0; i < players.size(); ++i) {
    std::snprintf(cell, sizeof cell, "%2zu %-17.17s", i + 1, players[i]["name"].get<std::string>().c_str());
    out += cell;
    for (std::size_t j = 0; j < players.size(); ++j) {
      if (points[i][j].is_null())
        std::snprintf(cell, sizeof cell, " %10s", "-");
      else
        std::snprintf(cell, sizeof cell, " %6.1f/%-3lld", points[i][j].get<double>(), games[i][j].get<long long>());
      out += cell;
    }
    out += "\n";
  }
  return out;
}

std::string losses_text(const Json& report) {
  std::string out = "losses by kind:\n";
  char line[256];
  for (const auto& pl : report["players"]) {
    std::string kinds;
    for (auto& [kind, count] : pl["losses_by"].items())
      if (count.get<long long>() > 0) kinds += " " + kind + " " + std::to_string(count.get<long long>());
    std::snprintf(line, sizeof line, "  %-20s%s\n", pl["name"].get<std::string>().c_str(),
                  kinds.empty() ? " none" : kinds.c_str());
    out += line;
  }
  return out;
}

}  // namespace

std::string report_text(const Json& report) {
  std::string out = "games: " + std::to_string(report["games_played"].get<long long>()) + " of " +
                    std::to_string(report["games_planned"].get<long long>());
  if (!report["distinct_games"].is_null())
    out += ", distinct: " + std::to_string(report["distinct_games"].get<long long>());
  out += "\n";
  if (report["repeats_warning"].get<bool>())
    out += "warning: most games repeat an earlier one move for move; the statistics are meaningless\n";
  if (report["kind"] == "duel")
    out += duel_text(report);
  else
    out += ratings_text(report) + cross_text(report);
  return out + losses_text(report);
}

}  // namespace slotarena
