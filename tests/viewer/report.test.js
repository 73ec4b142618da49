// The report page's logic: rating order, interval bar scale, the cross
// table's cells, plot geometry and failure links.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const r = require("../../viewer/report/model.js");

const players = [
  {name: "low", games: 4, wins: 1, draws: 0, losses: 3, score: 0.25, rating: -50, rating_low: -120, rating_high: 10},
  {name: "</script><b>x", games: 4, wins: 3, draws: 0, losses: 1, score: 0.75, rating: 50, rating_low: -10, rating_high: 120},
  {name: "none", games: 0, wins: 0, draws: 0, losses: 0, score: null, rating: null, rating_low: null, rating_high: null},
];
const data = {
  report: {players, cross: {points: [[null, 1, null], [3, null, null], [null, null, null]], games: [[0, 4, 0], [4, 0, 0], [0, 0, 0]]}},
  run_link: "../run/",
  failures: [{player: "low", game: 3, failure: "crash", signal: 11, stderr: "stderr/game3-seat0.txt", replay: "replays/game-3.jsonl"},
             {player: "low", game: 5, failure: "timeout", signal: null, stderr: null, replay: null}],
  progress: [{games: 1, elo: null}, {games: 2, elo: 100}, {games: 4, elo: -100}],
};

test("ratings come best first, unrated last, with dashes for what is undefined", () => {
  const rows = r.ratingRows(data);
  assert.deepEqual(rows.map((x) => x.name), ["</script><b>x", "low", "none"]);
  assert.deepEqual(rows.map((x) => x.rank), [1, 2, 3]);
  assert.equal(rows[0].interval, "-10.0 … 120.0");
  assert.equal(rows[2].rating, "–");
  assert.equal(rows[2].score, "–");
  assert.equal(rows[1].score, "25.0%");
});

test("interval bars share one scale from the lowest bound to the highest", () => {
  const scale = r.barScale(r.ratingRows(data), 240);
  assert.equal(scale(-120), 0);
  assert.equal(scale(120), 240);
  assert.equal(scale(0), 120);
  const flat = r.barScale([{low: null, high: null, value: null}], 100);
  assert.ok(Number.isFinite(flat(0)));
});

test("cross cells are points out of games, empty on the diagonal and between players who never met", () => {
  assert.deepEqual(r.crossCells(data), [["", "1/4", ""], ["3/4", "", ""], ["", "", ""]]);
});

test("plot points skip undefined values and span the box", () => {
  const box = {width: 100, height: 50, low: -100, high: 100};
  assert.deepEqual(r.plotPoints(data.progress, "elo", box), ["50.0,0.0", "100.0,50.0"]);
  const range = r.plotRange(data.progress, ["elo"]);
  assert.ok(range.low < -100 && range.high > 100);
  assert.deepEqual(r.plotPoints([], "elo", box), []);
});

test("failure links lead from the page into the run folder", () => {
  const rows = r.failureRows(data);
  assert.equal(rows[0].stderr, "../run/stderr/game3-seat0.txt");
  assert.equal(rows[0].replay, "../run/replays/game-3.jsonl");
  assert.equal(rows[0].how, "crash (signal 11)");
  assert.equal(rows[1].stderr, null);
  assert.equal(rows[1].replay, null);
});

test("a failure's file is linked only by a plain path inside the run folder, anything else shown as text", () => {
  const cases = [
    ["stderr/game1-seat0.txt", "../run/stderr/game1-seat0.txt"],
    ["stderr/100%25 ?#.txt", "../run/stderr/100%2525%20%3F%23.txt"],
    ["javascript:alert(document.domain)", null],
    ["JAVASCRIPT:alert(1)", null],
    ["/etc/passwd", null],
    ["../../etc/passwd", null],
    ["stderr/../../x", null],
    ["//evil.example/x", null],
    ["stderr\\..\\..\\x", null],
    ["", null],
  ];
  for (const [stderr, href] of cases) {
    const [row] = r.failureRows({run_link: "../run/", failures: [{player: "a", game: 1, failure: "crash", stderr}]});
    assert.equal(row.stderr, href, stderr);
    assert.equal(row.stderrText, href === null ? stderr : null, stderr);
  }
  // The arena's own data moves an unlinkable name to stderr_text.
  const [row] = r.failureRows({run_link: "", failures: [{stderr: null, stderr_text: "javascript:x", replay: "javascript:y"}]});
  assert.deepEqual([row.stderr, row.stderrText, row.replay], [null, "javascript:x", null]);
  for (const base of ["/tmp/run/", "javascript:x/", "run", "a\\b/"]) assert.equal(r.runHref(base, "stderr/a.txt"), null, base);
});

// A duel won (or lost) in every game so far: no Elo, only the exact
// interval's one end, drawn as an arrow open on the other side.
test("a perfect score's bound is shown open on one side, inside the plot's range", () => {
  const won = [{games: 1, elo: null, elo_lower: -637.3, elo_upper: null}, {games: 20, elo: null, elo_lower: 277.39, elo_upper: null}];
  const lost = [{games: 20, elo: null, elo_lower: null, elo_upper: -277.39}];
  const cases = [
    {series: won, text: "Elo > 277.4 at 95%", opens: 1, tipY: 0},
    {series: won.slice(0, 1), text: "Elo > -637.3 at 95%", opens: 1, tipY: 0},
    {series: lost, text: "Elo < -277.4 at 95%", opens: -1, tipY: 100},
  ];
  for (const c of cases) {
    const bound = r.openBound(c.series);
    assert.equal(bound.value, c.series.at(-1)[c.opens > 0 ? "elo_lower" : "elo_upper"]);
    assert.equal(bound.opens, c.opens);
    assert.equal(r.eloText(c.series.at(-1)), c.text);
    const range = r.plotRange(c.series, ["elo", "elo_high", "elo_low"], [bound.value, bound.reach]);
    // The axis takes in the bound with room beyond it on the open side.
    assert.ok(range.low < bound.value && bound.value < range.high);
    assert.ok(c.opens > 0 ? range.high - Math.max(bound.value, 0) > 100 : Math.min(bound.value, 0) - range.low > 100);
    const arrow = r.boundArrow(bound, {width: 100, height: 100, ...range});
    assert.equal(arrow.to, c.tipY);
    assert.ok(arrow.from > 0 && arrow.from < 100);
    assert.ok(arrow.head.includes(`${arrow.x.toFixed(1)},${c.tipY.toFixed(1)}`));
  }
  // With an Elo there is no open bound, and the text is the Elo ±.
  const mixed = {games: 20, elo: 40.7, elo_pm: 30.43, elo_lower: 10.27, elo_upper: 71.13};
  assert.equal(r.openBound([mixed]), null);
  assert.equal(r.eloText(mixed), "Elo 40.7 ± 30.4");
  assert.equal(r.eloText({games: 0, elo: null, elo_pm: null, elo_lower: null, elo_upper: null}), "Elo – ± –");
});
