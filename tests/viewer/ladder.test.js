// The ladder pages' logic without a browser: texts of ratings and times,
// sorting and filtering of the leaderboard, the games page's filters and
// links, the live updates' fallback to polling, and the finals' tables.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fmt = require("../../viewer/ladder/format.js");
const board = require("../../viewer/ladder/leaderboard.js");
const games = require("../../viewer/ladder/games.js");
const {follow} = require("../../viewer/ladder/live.js");
const {finalsView} = require("../../viewer/ladder/finals.js");
const {errorText, query} = require("../../viewer/ladder/api.js");

const SHA = (c) => c.repeat(64);
const versions = [
  {rank: 1, bot: "alpha", author: "ann", version: SHA("a"), rating: 1700.4, rd: 60, provisional: false, games: 40, last_game: 1000, bt: 35.2, bt_low: 12, bt_high: 58.9},
  {rank: 2, bot: "<img src=x onerror=alert(1)>", author: "Bob", version: SHA("b"), rating: 1500, rd: 350, provisional: true, games: 0, last_game: null, bt: null, bt_low: null, bt_high: null},
  {rank: 3, bot: "gamma", author: "annabel", version: SHA("c"), rating: 1450, rd: 100, provisional: false, games: 12, last_game: 900, bt: -20, bt_low: -45, bt_high: 4},
];

test("ratings, intervals and times read as a person reads them", () => {
  const cases = [
    [fmt.ratingText(1700.4, 60), "1700 ± 120"],
    [fmt.ratingText(null, 60), "–"],
    [fmt.btText(35.2, 12, 58.9), "+35 (+12 … +59)"],
    [fmt.btText(-20, -45, 4), "-20 (-45 … +4)"],
    [fmt.btText(null, null, null), "–"],
    [fmt.agoText(1000, 1001), "just now"],
    [fmt.agoText(1000, 1045), "45 s ago"],
    [fmt.agoText(1000, 1000 + 3 * 3600 + 5), "3 h ago"],
    [fmt.agoText(null, 1000), "–"],
    [fmt.timeText(0), "1970-01-01 00:00:00"],
    [fmt.shortVersion(SHA("f")), "ffffffffff"],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test("links keep names in their place in the path", () => {
  assert.equal(fmt.botHref("a/../../admin?x#y"), "/bots/a%2F..%2F..%2Fadmin%3Fx%23y");
  assert.equal(fmt.viewerHref(12), "/games/12/viewer");
  for (const bad of [0, -1, 1.5, "12", "javascript:alert(1)", null]) assert.equal(fmt.viewerHref(bad), null);
});

test("the leaderboard sorts by any column, missing values last, and filters by author", () => {
  const by = (opts) => board.boardRows(versions, opts).map((v) => v.rank);
  assert.deepEqual(by({}), [1, 2, 3]);
  assert.deepEqual(by({key: "games", descending: true}), [1, 3, 2]);
  assert.deepEqual(by({key: "bt", descending: true}), [1, 3, 2]);
  assert.deepEqual(by({key: "bt", descending: false}), [3, 1, 2]);
  assert.deepEqual(by({key: "last_game", descending: false}), [3, 1, 2]);
  assert.deepEqual(by({key: "author"}), [1, 3, 2]);
  assert.deepEqual(by({author: "ANN"}), [1, 3]);
  assert.deepEqual(by({author: "  "}), [1, 2, 3]);
  assert.deepEqual(by({author: "nobody"}), []);
});

test("the leaderboard's summary says who leads, and what the filter kept", () => {
  assert.match(board.boardSummary(versions, versions, ""), /^3 active versions .*alpha \(aaaaaaaaaa, by ann\) leads at 1700 ± 120\.$/);
  assert.match(board.boardSummary(versions, versions.slice(0, 1), "ann"), /, 1 by authors matching “ann”\./);
  assert.match(board.boardSummary([], [], ""), /^No version is active yet/);
});

test("the games page's view comes from its address, and bad parts are dropped", () => {
  assert.deepEqual(games.parseView(`#version=${SHA("a")}&outcome=crash&before=40`), {version: SHA("a"), outcome: "crash", before: 40});
  assert.deepEqual(games.parseView("#version=../x&outcome=<b>&before=-3"), {version: "", outcome: "", before: null});
  assert.equal(games.viewHash({version: "", outcome: "timeout", before: 7}), "#outcome=timeout&before=7");
  assert.equal(games.gamesUrl({version: SHA("a"), outcome: "start", before: null}), `/api/games?version=${SHA("a")}&outcome=start&limit=51`);
  assert.equal(games.gamesUrl({version: "", outcome: "", before: 9}), "/api/games?before=9&limit=51");
});

test("the games filters refuse what the API would", () => {
  const cases = [
    [["", ""], {version: "", outcome: ""}],
    [[` ${SHA("A")} `, "win"], {version: SHA("a"), outcome: "win"}],
    [["", "crash"], {version: "", outcome: "crash"}],
    [["", "loss"], /give a version/],
    [["abc", ""], /64 hex digits/],
  ];
  for (const [[v, o], want] of cases) {
    const got = games.checkFilters(v, o);
    if (want instanceof RegExp) assert.match(got.problem, want);
    else assert.deepEqual(got, want);
  }
});

test("query strings carry only the values set, percent-encoded; errors are the API's own", () => {
  assert.equal(query({a: 1, b: "", c: null, d: "x y&z"}), "?a=1&d=x%20y%26z");
  assert.equal(query({}), "");
  assert.equal(errorText(400, {error: "bot names are 1-64 characters"}), "bot names are 1-64 characters");
  assert.equal(errorText(502, null), "the ladder answered 502");
  assert.equal(errorText(0, null), "the ladder could not be reached");
});

// A stand-in for EventSource that the test opens, refuses or feeds.
class FakeSource {
  constructor(url) {
    this.url = url;
    this.readyState = 0;
    this.listeners = {};
    FakeSource.last = this;
  }
  addEventListener(type, f) { (this.listeners[type] ||= []).push(f); }
  emit(type) { for (const f of this.listeners[type] || []) f(); }
  close() { this.readyState = 2; this.closed = true; }
}

test("live updates: each change refreshes, a refused stream falls back to polling", async () => {
  let refreshes = 0;
  const timers = [];
  const modes = [];
  follow(async () => { refreshes += 1; }, {EventSourceClass: FakeSource, setTimer: (f, ms) => timers.push([f, ms]), onMode: (m) => modes.push(m)});
  const source = FakeSource.last;
  assert.equal(source.url, "/api/events");
  source.readyState = 1;
  source.emit("open");
  source.emit("change");
  await new Promise((r) => setImmediate(r));
  assert.ok(refreshes >= 2, `refreshed ${refreshes} times`);
  assert.deepEqual(timers, []);
  // A dropped stream the browser retries: no polling yet.
  source.readyState = 0;
  source.emit("error");
  assert.deepEqual(timers, []);
  // A refused one (503, 401): closed for good, the page polls.
  source.readyState = 2;
  source.emit("error");
  assert.equal(timers.length, 1);
  assert.equal(timers[0][1], 1500);
  assert.deepEqual(modes, ["events", "polling"]);
});

test("live updates poll at once without EventSource or on a private ladder, and never run a refresh twice at once", async () => {
  for (const opts of [{EventSourceClass: undefined}, {useEvents: false, EventSourceClass: FakeSource}]) {
    const timers = [];
    follow(async () => {}, {...opts, setTimer: (f, ms) => timers.push(ms), pollMs: 700});
    assert.deepEqual(timers, [700]);
  }
  let running = 0, most = 0, calls = 0;
  let release;
  const live = follow(async () => {
    calls += 1;
    running += 1;
    most = Math.max(most, running);
    await new Promise((r) => { release = r; });
    running -= 1;
  }, {useEvents: false, setTimer: () => {}});
  live.run();
  live.run();
  live.run();
  release();
  await new Promise((r) => setImmediate(r));
  release();
  await new Promise((r) => setImmediate(r));
  assert.equal(most, 1);
  assert.equal(calls, 2, "three changes during one refresh run it once more, not three times");
});

test("live updates start refreshes at least minGapMs apart, changes meanwhile making one more", async () => {
  let t = 0, calls = 0;
  const slept = [];
  const live = follow(async () => { calls += 1; }, {useEvents: false, setTimer: () => {}, minGapMs: 1000,
                                                    clock: () => t, sleep: async (ms) => { slept.push(ms); t += ms; }});
  await live.run();
  t = 10;
  await live.run();
  assert.deepEqual(slept, [990]);
  t = 5000;
  await live.run();
  assert.deepEqual(slept, [990], "a change long after the last refresh runs one at once");
  assert.equal(calls, 3);
});

test("the finals show the ranking and the cross table as the report does", () => {
  const data = {
    versions: [
      {rank: 1, version: SHA("b"), bot: "</script>b", author: "x", finals_bt: 40, finals_bt_low: 10, finals_bt_high: 70},
      {rank: 2, version: SHA("a"), bot: "a", author: "y", finals_bt: null, finals_bt_low: null, finals_bt_high: null},
    ],
    cross: {versions: [SHA("a"), SHA("b")], points: [[0, 1.5], [2.5, 0]], games: [[0, 4], [4, 0]]},
  };
  const view = finalsView(data);
  assert.deepEqual(view.rows.map((r) => [r.rank, r.bot, r.rating, r.interval]), [[1, "</script>b", "40.0", "10.0 … 70.0"], [2, "a", "–", "–"]]);
  assert.deepEqual(view.order.map((o) => o.name), ["a", "</script>b"]);
  assert.deepEqual(view.cells, [["", "1.5/4"], ["2.5/4", ""]]);
  assert.deepEqual(finalsView({}).rows, []);
});

test("a game's result names its bots", () => {
  const g = {seat0: SHA("a"), seat1: SHA("b"), bot0: "<b>x</b>", bot1: "y", status: 3};
  const cases = [
    ["!! player 0 wins by 256:0 after turn 484", "<b>x</b> won 256:0 at turn 484"],
    ["!! player 1 wins by 1:256 after turn 100000", "y won 1:256 at turn 100000"],
    ["!! draw by 256:256 after turn 100000", "draw 256:256 at turn 100000"],
    ["!! player 0 loses by invalid output at turn 1", "<b>x</b> lost by invalid output at turn 1"],
    ["!! something new", "something new"],
  ];
  for (const [verdict, want] of cases) assert.equal(fmt.resultText({...g, verdict}), want);
  assert.equal(fmt.resultText({...g, bot1: null, verdict: "!! player 1 wins by 0:1 after turn 3"}), "bbbbbbbbbb won 0:1 at turn 3");
  assert.equal(fmt.resultText({...g, verdict: "", status: 0}), "check game passed");
});
