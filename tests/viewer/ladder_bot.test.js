// A bot's page's logic: the rating chart's scales and shapes, and the
// head-to-head table summed per opponent bot from the API's rows.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const chart = require("../../viewer/ladder/chart.js");
const bot = require("../../viewer/ladder/bot_model.js");

const pair = (text) => text.split(",").map(Number);

test("the chart's range holds every rating ± 2 RD, on round ticks, games from 0", () => {
  const points = [{games: 0, rating: 1500, rd: 350}, {games: 2, rating: 1662, rd: 290}, {games: 40, rating: 1710, rd: 80}];
  const s = chart.historyScale(points, 600, 200);
  assert.ok(s.lo <= 1500 - 700 && s.hi >= 1500 + 700, `${s.lo}..${s.hi}`);
  assert.equal(s.x(0), 0);
  assert.equal(s.x(40), 600);
  assert.equal(s.y(s.lo), 200);
  assert.equal(s.y(s.hi), 0);
  assert.deepEqual(s.yTicks, chart.niceTicks(s.lo, s.hi, 5));
  for (const t of s.yTicks) assert.ok(t >= s.lo && t <= s.hi && t % 100 === 0, String(t));
  assert.ok(s.xTicks.every(Number.isInteger) && s.xTicks[0] === 0);
});

test("a single point and a flat history still give a range and a box", () => {
  for (const points of [[{games: 0, rating: 1500, rd: 0}], [{games: 0, rating: 1500, rd: 1}, {games: 0, rating: 1500, rd: 1}]]) {
    const s = chart.historyScale(points, 100, 100);
    assert.ok(s.hi - s.lo >= 20, `${s.lo}..${s.hi}`);
    assert.ok(Number.isFinite(s.x(0)) && Number.isFinite(s.y(1500)));
  }
});

test("the band runs along rating + 2 RD and back along rating − 2 RD", () => {
  const points = [{games: 0, rating: 1500, rd: 100}, {games: 10, rating: 1600, rd: 50}];
  const s = chart.historyScale(points, 100, 100);
  const band = chart.bandPoints(points, s).map(pair);
  assert.equal(band.length, 4);
  assert.deepEqual(band.map((p) => p[0]), [0, 100, 100, 0]);
  assert.ok(Math.abs(band[0][1] - s.y(1700)) < 0.06 && Math.abs(band[1][1] - s.y(1700)) < 0.06);
  assert.ok(Math.abs(band[2][1] - s.y(1500)) < 0.06 && Math.abs(band[3][1] - s.y(1300)) < 0.06);
  const line = chart.linePoints(points, s).map(pair);
  assert.ok(Math.abs(line[1][1] - s.y(1600)) < 0.06);
});

test("a long history is thinned to the chart's width, first and last kept", () => {
  const points = Array.from({length: 5001}, (_, i) => ({games: 2 * i, rating: 1500, rd: 50}));
  const thin = chart.thin(points, 600);
  assert.equal(thin.length, 600);
  assert.equal(thin[0], points[0]);
  assert.equal(thin[599], points[5000]);
  assert.deepEqual(chart.thin(points.slice(0, 3), 600), points.slice(0, 3));
});

test("head-to-head rows are summed per opponent bot, most games first", () => {
  const a1 = "a".repeat(64), a2 = "b".repeat(64), x1 = "c".repeat(64), x2 = "d".repeat(64), y1 = "e".repeat(64);
  const rows = [
    {version: a1, opponent: x1, opponent_bot: "x", wins: 2, draws: 1, losses: 1},
    {version: a2, opponent: x2, opponent_bot: "x", wins: 0, draws: 0, losses: 2},
    {version: a1, opponent: y1, opponent_bot: "<img src=x>", wins: 1, draws: 0, losses: 0},
    {version: a2, opponent: "f".repeat(64), opponent_bot: null, wins: 0, draws: 2, losses: 0},
  ];
  const table = bot.headToHead(rows);
  assert.deepEqual(table.map((e) => [e.opponent, e.games, e.wins, e.draws, e.losses, e.score]), [
    ["x", 6, 2, 1, 3, "41.7%"],
    ["ffffffffffff", 2, 0, 2, 0, "50.0%"],
    ["<img src=x>", 1, 1, 0, 0, "100.0%"],
  ]);
  assert.equal(table[0].pairings.length, 2);
  assert.deepEqual(bot.totals(table), {wins: 3, draws: 3, losses: 3, games: 9, score: "50.0%"});
  assert.deepEqual(bot.headToHead([]), []);
});

test("a game's outcome is read from the bot's side, whichever seat it had", () => {
  const mine = new Set(["m"]);
  const cases = [
    [{seat0: "m", seat1: "o", status: 2}, "win"],
    [{seat0: "o", seat1: "m", status: 2}, "loss"],
    [{seat0: "o", seat1: "m", status: 7}, "win"],
    [{seat0: "m", seat1: "o", status: 1}, "draw"],
    [{seat0: "m", seat1: "m", status: 0}, ""],
  ];
  for (const [game, outcome] of cases) assert.equal(bot.outcomeFor(game, mine), outcome, JSON.stringify(game));
});

test("the history's words and table rows", () => {
  assert.match(bot.historySummary([]), /not passed validation/);
  assert.match(bot.historySummary([{games: 0, rating: 1500, rd: 350}]), /No rated game yet: it starts at 1500 ± 700/);
  const points = [{games: 0, rating: 1500, rd: 350}, {games: 2, rating: 1800, rd: 250}, {games: 4, rating: 1700, rd: 200}];
  assert.equal(bot.historySummary(points),
               "After 4 rated games: 1700 ± 400 (started at 1500 ± 700); highest 1800, after 2 games.");
  // The start is no game's rating: a version that only lost names its best game.
  const falling = [{games: 0, rating: 1500, rd: 350}, {games: 2, rating: 1300, rd: 250}, {games: 4, rating: 1200, rd: 200}];
  assert.match(bot.historySummary(falling), /highest 1300, after 2 games\./);
  const rows = bot.historyRows(Array.from({length: 101}, (_, i) => ({games: i, rating: 1500, rd: 10})), 11);
  assert.deepEqual(rows.map((r) => r.games), [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100]);
});
