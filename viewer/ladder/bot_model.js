// A bot's page from GET /api/bots/NAME: the head-to-head table by opponent
// bot, each version's history in words, and the rows of its game lists. No
// element is made here; bot.js does that.
"use strict";

const short = (sha) => String(sha || "").slice(0, 12);

// Percent of the points (a draw is half) over games, one decimal; "–" for
// no games.
function scoreText(wins, draws, losses) {
  const games = wins + draws + losses;
  if (!games) return "–";
  return `${((100 * (wins + draws / 2)) / games).toFixed(1)}%`;
}

// The API's rows (one per version × opponent version) summed per opponent
// bot, most games first (then by name); each keeps its rows, per version
// pairing, for a closer look.
function headToHead(rows) {
  const byBot = new Map();
  for (const r of rows) {
    const name = r.opponent_bot === null || r.opponent_bot === undefined ? short(r.opponent) : String(r.opponent_bot);
    let entry = byBot.get(name);
    if (!entry) {
      entry = {opponent: name, wins: 0, draws: 0, losses: 0, games: 0, pairings: []};
      byBot.set(name, entry);
    }
    entry.wins += r.wins;
    entry.draws += r.draws;
    entry.losses += r.losses;
    entry.games += r.wins + r.draws + r.losses;
    entry.pairings.push({version: short(r.version), opponent: short(r.opponent), wins: r.wins, draws: r.draws,
                         losses: r.losses});
  }
  const out = [...byBot.values()];
  for (const e of out) e.score = scoreText(e.wins, e.draws, e.losses);
  out.sort((a, b) => b.games - a.games || (a.opponent < b.opponent ? -1 : a.opponent > b.opponent ? 1 : 0));
  return out;
}

// The totals over every opponent.
function totals(entries) {
  const t = {wins: 0, draws: 0, losses: 0, games: 0};
  for (const e of entries) {
    t.wins += e.wins;
    t.draws += e.draws;
    t.losses += e.losses;
    t.games += e.games;
  }
  t.score = scoreText(t.wins, t.draws, t.losses);
  return t;
}

const rounded = (x) => Math.round(x);

// A history in one sentence: the chart's text alternative.
function historySummary(points) {
  if (!points.length) return "No rating yet: this version has not passed validation.";
  const last = points[points.length - 1];
  if (points.length === 1) return `No rated game yet: it starts at ${rounded(last.rating)} ± ${rounded(2 * last.rd)}.`;
  let best = points[1];
  for (const p of points.slice(1)) if (p.rating > best.rating) best = p;
  return `After ${last.games} rated games: ${rounded(last.rating)} ± ${rounded(2 * last.rd)} (started at ` +
         `${rounded(points[0].rating)} ± ${rounded(2 * points[0].rd)}); highest ${rounded(best.rating)}, after ` +
         `${best.games} games.`;
}

// The history's table rows (games, rating, ± 2 RD), at most `max` of them,
// evenly spread, first and last kept.
function historyRows(points, max) {
  const step = points.length <= max ? 1 : (points.length - 1) / (max - 1);
  const rows = [];
  for (let i = 0; i < Math.min(points.length, max); i++) {
    const p = points[Math.round(i * step)];
    rows.push({games: p.games, rating: rounded(p.rating), band: rounded(2 * p.rd)});
  }
  return rows;
}

// A game's outcome from the bot's side: "win", "loss", "draw", or "" when
// both seats are the bot's (a validation game).
function outcomeFor(game, mine) {
  const in0 = mine.has(game.seat0), in1 = mine.has(game.seat1);
  if (in0 && in1) return "";
  const points = seat0Points(game.status);
  if (points === 0.5) return "draw";
  return (points === 1) === in0 ? "win" : "loss";
}

// Seat 0's points by the game's status, as `slotduel match` ends: 1 a draw,
// 2 to 4 won by seat 0, 5 to 7 won by seat 1 (anything else, such as a
// check game's 0, counts as no win).
function seat0Points(status) {
  if (status >= 2 && status <= 4) return 1;
  if (status >= 5 && status <= 7) return 0;
  return 0.5;
}

// A recent game's row: the opponent (bot name and version), the outcome,
// the verdict, when, and the replay's link.
function gameRow(game, mine) {
  const oppSeat = mine.has(game.seat0) ? 1 : 0;
  const myVersion = oppSeat === 1 ? game.seat0 : game.seat1;
  const opp = oppSeat === 1 ? game.seat1 : game.seat0;
  const oppBot = oppSeat === 1 ? game.seat1_bot : game.seat0_bot;
  return {game: game.game, version: short(myVersion), opponent: mine.has(opp) ? "(validation)" : String(oppBot ?? short(opp)),
          opponentVersion: short(opp), outcome: outcomeFor(game, mine), verdict: game.verdict, played: game.played,
          failure: game.failure, viewer: game.viewer};
}

module.exports = {short, scoreText, headToHead, totals, historySummary, historyRows, outcomeFor, seat0Points, gameRow};
