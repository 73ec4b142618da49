/*
 * Counts and rates the games of a run, then prints the figures as JSON or as text tables.
 * tally_report does the counting and fitting and fills a Report, which report_json and report_text
 * only format. Who sat where comes from the plan through game_at, so points are first read by seat
 * and then credited to a player index. Duel figures are seen from player 0's side. Undefined
 * figures stay empty optionals until they are printed as null or as a dash.
 */
#include "arena/report/report.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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
  // A game is worth one point in all, so seat 1 gets what seat 0 left. `who` must be one of the
  // game's two players, because any other index would be given seat 1's points.
  auto spec = game_at(p, r.game);
  double seat0 = seat0_points(r.status);
  return spec.seat0 == who ? seat0 : 1 - seat0;
}

// `format` has to take exactly one double, the only argument it is given.
std::string fixed(const std::optional<double>& v, const char* format) {
  if (!v) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, *v);
  return text;
}

// Takes a share, not a percentage: 0.975 prints as 97.5%.
std::string percent(const std::optional<double>& v) {
  if (!v) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", *v * 100);
  return text;
}

// Per pairing of players i < j, their game pairs (points from i's side).
std::vector<Pairing> pairings_of(const PlanParams& p, const std::vector<GameRecord>& records) {
  // Ordered maps make the result run by pairing and then by pair number, whatever order the
  // records come in.
  std::map<std::pair<int, int>, std::map<std::int64_t, PairResult>> by_pairing;
  for (const auto& r : records) {
    auto spec = game_at(p, r.game);
    // The lower index is the point of view for both seatings, so two games with swapped seats land
    // in one entry. Player 2 against player 0 is filed under {0, 2}, with player 0's points.
    int i = std::min(spec.seat0, spec.seat1), j = std::max(spec.seat0, spec.seat1);
    auto& pair = by_pairing[{i, j}][r.pair];
    pair.points += points_of(p, r, i);
    pair.games += 1;
  }
  std::vector<Pairing> out;
  for (auto& [players, pairs] : by_pairing) {
    Pairing pr{players.first, players.second, {}};
    // A pair with only one game so far is passed on too, with games at 1.
    for (auto& [id, pair] : pairs) pr.pairs.push_back(pair);
    out.push_back(std::move(pr));
  }
  return out;
}

DuelTally duel_tally(const PlanParams& p, const std::vector<GameRecord>& records) {
  DuelTally d;
  d.counts = duel_counts(p, records);
  d.trinomial = trinomial(d.counts.wdl);
  d.pentanomial = pentanomial(d.counts.penta);
  double seat0 = 0, as_seat[2] = {0, 0};
  std::int64_t seat_games[2] = {0, 0};
  for (const auto& r : records) {
    seat0 += seat0_points(r.status);
    // Two questions are tallied side by side: how seat 0 does whoever sits there, and how player 0
    // does in either seat. If player 0 wins from seat 0 and loses from seat 1, seat 0 has 2 points
    // from 2 games, while player 0 has 1 of 1 in seat 0 and 0 of 1 in seat 1.
    int a_seat = game_at(p, r.game).seat0 == 0 ? 0 : 1;
    as_seat[a_seat] += points_of(p, r, 0);
    seat_games[a_seat] += 1;
  }
  auto ratio = [](double points, std::int64_t games) {
    // A seat without games has no score, which also avoids dividing by zero.
    return games > 0 ? std::optional<double>(points / static_cast<double>(games)) : std::nullopt;
  };
  d.seat0_score = ratio(seat0, static_cast<std::int64_t>(records.size()));
  d.score_as_seat = {ratio(as_seat[0], seat_games[0]), ratio(as_seat[1], seat_games[1])};
  d.sprt = p.sprt;
  // The test is fed the pair counts, so a game whose partner is still to be played does not move
  // it.
  if (p.sprt) d.sprt_result = sprt(d.counts.penta, *p.sprt);
  return d;
}

Json duel_json(const DuelTally& d) {
  Json j;
  j["wdl"] = {d.counts.wdl.wins, d.counts.wdl.draws, d.counts.wdl.losses};
  j["penta"] = d.counts.penta.counts;
  j["trinomial"] = summary_json(d.trinomial);
  j["pentanomial"] = summary_json(d.pentanomial);
  j["seat0_score"] = optional_json(d.seat0_score);
  j["score_as_seat"] = {optional_json(d.score_as_seat[0]), optional_json(d.score_as_seat[1])};
  // Without test parameters sprt_result holds only its defaults, so null is written in its place.
  j["sprt"] = d.sprt ? sprt_result_json(*d.sprt, d.sprt_result) : Json(nullptr);
  return j;
}

}  // namespace

DuelCounts duel_counts(const PlanParams& p, const std::vector<GameRecord>& records) {
  DuelCounts c;
  std::map<std::int64_t, std::pair<double, int>> pairs;
  for (const auto& r : records) {
    count_result(c.wdl, r.status, game_at(p, r.game).seat0 == 0 ? 0 : 1);
    double points = points_of(p, r, 0);
    auto& pair = pairs[r.pair];
    pair.first += points;
    pair.second += 1;
  }
  // Only pairs with both games in are counted here, while wdl above takes in single games at once.
  // A pair is worth 0 to 2 points in half steps, so doubling gives the index 0 to 4: a win and a
  // draw make 1.5 points and go to index 3.
  for (const auto& [id, pair] : pairs)
    if (pair.second == 2) ++c.penta.counts[static_cast<std::size_t>(std::lround(pair.first * 2))];
  return c;
}

Json summary_json(const EloSummary& s) {
  return {{"games", s.games},
          {"score", optional_json(s.score)},
          {"elo", optional_json(s.elo)},
          {"elo_pm", optional_json(s.elo_pm)},
          {"elo_lower", optional_json(s.elo_lower)},
          {"elo_upper", optional_json(s.elo_upper)},
          {"nelo", optional_json(s.nelo)},
          {"nelo_pm", optional_json(s.nelo_pm)},
          {"los", optional_json(s.los)},
          {"draw_ratio", optional_json(s.draw_ratio)}};
}

Json sprt_result_json(const SprtParams& params, const SprtResult& r) {
  // The result keys join the parameters in one object, so the bounds can be read next to the test
  // they belong to.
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
  // No hash at all means repeats are unknown, which differs from a count of zero.
  if (hashes.empty()) return std::nullopt;
  return static_cast<std::int64_t>(hashes.size());
}

bool repeats_make_stats_meaningless(const std::vector<GameRecord>& records) {
  std::int64_t hashed = 0;
  for (const auto& r : records) hashed += r.moves_hash ? 1 : 0;
  auto distinct = distinct_games(records);
  // Games without a hash are left out on both sides of the comparison. Of 4 hashed games, 1
  // distinct gives 2 < 4 and warns, while 2 distinct gives 4 < 4 and does not. Three identical
  // games are still too few to warn.
  return hashed >= 4 && distinct && *distinct * 2 < hashed;
}

Report tally_report(const PlanParams& p, const std::vector<GameRecord>& records, const ReportOptions& options) {
  Report report;
  report.kind = p.kind;
  report.plan_hash = plan_hash(p);
  report.games_planned = game_count(p);
  report.games_played = static_cast<std::int64_t>(records.size());
  report.distinct_games = distinct_games(records);
  report.repeats_warning = repeats_make_stats_meaningless(records);
  auto n = p.players.size();
  auto pairings = pairings_of(p, records);
  FitOptions fit;
  auto ratings = fit_bradley_terry(static_cast<int>(n), pairings, fit);
  // The intervals use the same pairings and fit options as the ratings, so the two belong
  // together. The seed comes from the plan, so building the report again passes the same
  // arguments.
  auto intervals = rating_intervals(static_cast<int>(n), pairings, fit, options.bootstrap_samples, p.seed);

  report.players.resize(n);
  // The tables are indexed by plan position on both axes, like report.players. A cell left at zero
  // games is later shown as not played.
  report.cross_points.assign(n, std::vector<double>(n, 0));
  report.cross_games.assign(n, std::vector<std::int64_t>(n, 0));
  for (const auto& r : records) {
    auto spec = game_at(p, r.game);
    int seat_player[2] = {spec.seat0, spec.seat1};
    int winner = winner_seat(r.status);
    // Each game is entered once from either seat, so every meeting fills two mirrored cells. Over
    // 3 games, 2 points for the row player leave 1 in the mirrored cell.
    for (int seat = 0; seat < 2; ++seat) {
      auto me = static_cast<std::size_t>(seat_player[seat]);
      auto other = static_cast<std::size_t>(seat_player[1 - seat]);
      report.cross_points[me][other] += points_of(p, r, seat_player[seat]);
      report.cross_games[me][other] += 1;
      auto& tally = report.players[me];
      count_result(tally.wdl, r.status, seat);
      // A negative winner means that no seat won, so such a game adds to no one's losses by kind.
      if (winner >= 0 && winner != seat) {
        // A loss of no listed kind counts only among the losses.
        const auto& failure = r.seats[static_cast<std::size_t>(seat)].failure;
        for (std::size_t kind = 0; kind < std::size(kLossKinds); ++kind)
          if (failure && *failure == kLossKinds[kind]) ++tally.losses_by[kind];
      }
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    auto& tally = report.players[k];
    tally.name = p.players[k].name;
    // A player without games keeps an empty score. A draw is worth half a point: 5 wins, 2 draws
    // and 3 losses give 6 / 10 = 0.6.
    if (auto g = tally.wdl.games())
      tally.score = (static_cast<double>(tally.wdl.wins) + static_cast<double>(tally.wdl.draws) / 2) /
                    static_cast<double>(g);
    tally.rating = ratings[k];
    tally.rating_low = intervals[k].low;
    tally.rating_high = intervals[k].high;
  }
  if (p.kind == RunKind::duel) report.duel = duel_tally(p, records);
  return report;
}

Json report_json(const Report& report) {
  Json j = {{"format", "slotarena-report"},
            {"version", kReportVersion},
            {"kind", report.kind == RunKind::duel ? "duel" : "tournament"},
            {"plan_hash", report.plan_hash},
            {"games_planned", report.games_planned},
            {"games_played", report.games_played},
            {"distinct_games", optional_json(report.distinct_games)},
            {"repeats_warning", report.repeats_warning}};
  Json players = Json::array();
  for (const auto& tally : report.players) {
    Json lost = Json::object();
    // Kinds with a count of zero are written too, so every player has the same keys.
    for (std::size_t kind = 0; kind < std::size(kLossKinds); ++kind) lost[kLossKinds[kind]] = tally.losses_by[kind];
    players.push_back({{"name", tally.name},
                       {"games", tally.wdl.games()},
                       {"wins", tally.wdl.wins},
                       {"draws", tally.wdl.draws},
                       {"losses", tally.wdl.losses},
                       {"score", optional_json(tally.score)},
                       {"rating", optional_json(tally.rating)},
                       {"rating_low", optional_json(tally.rating_low)},
                       {"rating_high", optional_json(tally.rating_high)},
                       {"losses_by", lost}});
  }
  j["players"] = players;
  Json cross_points = Json::array(), cross_games = Json::array();
  for (std::size_t row = 0; row < report.players.size(); ++row) {
    Json row_points = Json::array(), row_games = Json::array();
    for (std::size_t column = 0; column < report.players.size(); ++column) {
      auto games = report.cross_games[row][column];
      // Points are null where the two never met, since a 0 would read as having lost every game.
      row_points.push_back(games ? Json(report.cross_points[row][column]) : Json(nullptr));
      row_games.push_back(games);
    }
    cross_points.push_back(row_points);
    cross_games.push_back(row_games);
  }
  j["cross"] = {{"points", cross_points}, {"games", cross_games}};
  // The key is left out, not set to null, when the run is no duel.
  if (report.duel) j["duel"] = duel_json(*report.duel);
  return j;
}

Json build_report(const PlanParams& p, const std::vector<GameRecord>& records, const ReportOptions& options) {
  return report_json(tally_report(p, records, options));
}

std::string elo_text(const EloSummary& s) {
  // At most one bound is printed, and the lower one is tried first.
  if (!s.elo && (s.elo_lower || s.elo_upper))
    return (s.elo_lower ? "Elo > " + fixed(s.elo_lower, "%+.2f") : "Elo < " + fixed(s.elo_upper, "%+.2f")) + " at 95%";
  return "Elo " + fixed(s.elo, "%+.2f") + " ± " + fixed(s.elo_pm, "%.2f");
}

namespace {

// Needs report.duel to be set and two players to be present.
std::string duel_text(const Report& report) {
  const auto& d = *report.duel;
  const auto& a = report.players[0];
  const auto& b = report.players[1];
  std::string out;
  char line[512];
  std::snprintf(line, sizeof line, "%s vs %s: +%lld =%lld -%lld\n", a.name.c_str(), b.name.c_str(),
                static_cast<long long>(d.counts.wdl.wins), static_cast<long long>(d.counts.wdl.draws),
                static_cast<long long>(d.counts.wdl.losses));
  out += line;
  // Both rows describe the same match, but the second skips unfinished pairs. After a pair with
  // one win and one loss, and a win in the first game of the next pair, the first row scores 2 of
  // 3 and the second 1 of 2.
  auto summary = [&](const char* label, const EloSummary& s) {
    std::snprintf(line, sizeof line, "  %-9s score %s  %s  nElo %s ± %s  LOS %s  draws %s\n", label,
                  fixed(s.score, "%.4f").c_str(), elo_text(s).c_str(), fixed(s.nelo, "%+.2f").c_str(),
                  fixed(s.nelo_pm, "%.2f").c_str(), percent(s.los).c_str(), percent(s.draw_ratio).c_str());
    out += line;
  };
  summary("per game", d.trinomial);
  summary("per pair", d.pentanomial);
  std::snprintf(line, sizeof line, "  seat 0 scored %s; %s scored %s in seat 0, %s in seat 1\n",
                fixed(d.seat0_score, "%.4f").c_str(), a.name.c_str(), fixed(d.score_as_seat[0], "%.4f").c_str(),
                fixed(d.score_as_seat[1], "%.4f").c_str());
  out += line;
  if (d.sprt) {
    const auto& s = *d.sprt;
    const auto& r = d.sprt_result;
    std::snprintf(line, sizeof line, "  SPRT [%g, %g] %s: LLR %.2f (%.2f, %.2f) decision %s\n", s.elo0, s.elo1,
                  s.model == SprtModel::logistic ? "logistic" : "normalized", r.llr, r.lower, r.upper,
                  decision_name(r.decision));
    out += line;
  }
  return out;
}

std::string ratings_text(const Report& report) {
  std::string out;
  char line[512];
  const auto& players = report.players;
  std::vector<std::size_t> order(players.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  // A player without a rating sorts below the rated ones. The stable sort keeps plan order among
  // equals, though they still get successive ranks.
  auto rating = [&](std::size_t k) { return players[k].rating.value_or(-1e300); };
  std::stable_sort(order.begin(), order.end(), [&](auto x, auto y) { return rating(x) > rating(y); });
  std::snprintf(line, sizeof line, "%4s  %-20s %8s %17s %6s %7s %6s %6s %6s\n", "rank", "name", "rating", "95%",
                "games", "score", "wins", "draws", "losses");
  out += line;
  int rank = 0;
  for (auto k : order) {
    const auto& pl = players[k];
    // The interval is joined into one string first, so that the column width pads it as a whole.
    std::string interval = "[";
    interval += fixed(pl.rating_low, "%+.0f") + ", " + fixed(pl.rating_high, "%+.0f") + "]";
    std::snprintf(line, sizeof line, "%4d  %-20s %8s %17s %6lld %7s %6lld %6lld %6lld\n", ++rank, pl.name.c_str(),
                  fixed(pl.rating, "%+.1f").c_str(), interval.c_str(), static_cast<long long>(pl.wdl.games()),
                  fixed(pl.score, "%.4f").c_str(), static_cast<long long>(pl.wdl.wins),
                  static_cast<long long>(pl.wdl.draws), static_cast<long long>(pl.wdl.losses));
    out += line;
  }
  return out;
}

// Rows and columns are numbered by plan position, not by rank in the ratings table. Columns show
// only the number, and the row with that number gives the name.
std::string cross_text(const Report& report) {
  const auto& players = report.players;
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
    // Two digits, a space and a name cut or padded to 17 make 20 characters, the width of the
    // blank heading cell.
    std::snprintf(cell, sizeof cell, "%2zu %-17.17s", i + 1, players[i].name.c_str());
    out += cell;
    for (std::size_t j = 0; j < players.size(); ++j) {
      // Both forms of a cell are 11 characters wide, like the column headings: a space, 6 for the
      // points, the slash and 3 for the games. The columns line up up to 999 games.
      auto games = report.cross_games[i][j];
      if (games == 0)
        std::snprintf(cell, sizeof cell, " %10s", "-");
      else
        std::snprintf(cell, sizeof cell, " %6.1f/%-3lld", report.cross_points[i][j], static_cast<long long>(games));
      out += cell;
    }
    out += "\n";
  }
  return out;
}

std::string losses_text(const Report& report) {
  std::string out = "losses by kind:\n";
  char line[256];
  for (const auto& pl : report.players) {
    // Each kind brings its own leading space, which is why " none" has one as well.
    std::string kinds;
    for (std::size_t kind = 0; kind < std::size(kLossKinds); ++kind)
      if (pl.losses_by[kind] > 0) kinds += std::string(" ") + kLossKinds[kind] + " " + std::to_string(pl.losses_by[kind]);
    std::snprintf(line, sizeof line, "  %-20s%s\n", pl.name.c_str(), kinds.empty() ? " none" : kinds.c_str());
    out += line;
  }
  return out;
}

}  // namespace

std::string report_text(const Report& report) {
  std::string out = "games: " + std::to_string(report.games_played) + " of " + std::to_string(report.games_planned);
  if (report.distinct_games) out += ", distinct: " + std::to_string(*report.distinct_games);
  out += "\n";
  if (report.repeats_warning)
    out += "warning: most games repeat an earlier one move for move; the statistics are meaningless\n";
  // The presence of the duel figures picks the tables, not the kind field. The losses by kind
  // close the text either way.
  if (report.duel)
    out += duel_text(report);
  else
    out += ratings_text(report) + cross_text(report);
  return out + losses_text(report);
}

}  // namespace slotarena
