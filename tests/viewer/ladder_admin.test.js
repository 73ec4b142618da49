// The admin page's logic: the workers' rows, the queue in words, refusals,
// the finalists a freeze names.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const admin = require("../../viewer/ladder/admin_model.js");

test("workers: most recently seen first, quiet after two minutes", () => {
  const rows = admin.workerRows({now: 1000, workers: [
    {name: "b", last_seen: 990, games: 40, games_per_minute: 3.5},
    {name: "old", last_seen: 700, games: 9, games_per_minute: 0},
    {name: "a", last_seen: 990, games: 2, games_per_minute: 0.2},
  ]});
  assert.deepEqual(rows.map((r) => [r.name, r.ago, r.quiet]), [["a", 10, false], ["b", 10, false], ["old", 300, true]]);
});

test("the queue's counts in words", () => {
  assert.equal(admin.queueSummary({queued: {rated: 2, validation: 1}, leased: {rated: 1}}),
               "3 queued (2 rated, 1 validation) · 1 leased (1 rated)");
  assert.equal(admin.queueSummary({}), "0 queued · 0 leased");
});

test("deadlines and refusals as text", () => {
  const cases = [[1042, 1000, "in 42 s"], [1000 + 600, 1000, "in 10 min"], [990, 1000, "10 s late"], [null, 1000, "–"]];
  for (const [then, now, text] of cases) assert.equal(admin.untilText(then, now), text);
  assert.match(admin.refusalText(403), /not an admin token/);
  assert.match(admin.refusalText(401), /does not know this token/);
  assert.equal(admin.refusalText(500), null);
});

test("a freeze names the leaderboard's first versions, at least two", () => {
  const board = {versions: [{version: "a"}, {version: "b"}, {version: "c"}]};
  assert.deepEqual(admin.finalists(board, 2), ["a", "b"]);
  assert.deepEqual(admin.finalists(board, 0), ["a", "b"]);
  assert.deepEqual(admin.finalists(board, 10), ["a", "b", "c"]);
});

test("tokens: in use before revoked, summed by role, never more than an id", () => {
  const rows = admin.tokenRows({tokens: [
    {id: "a".repeat(64), role: "author", name: "old", created: 1, revoked: true, last_used: null},
    {id: "b".repeat(64), role: "worker", name: "box", created: 3, revoked: false, last_used: 9},
    {id: "c".repeat(64), role: "author", name: "ann", created: 2, revoked: false, last_used: null},
  ]});
  assert.deepEqual(rows.map((t) => [t.name, t.shortId, t.revoked]),
                   [["box", "bbbbbbbbbb", false], ["ann", "cccccccccc", false], ["old", "aaaaaaaaaa", true]]);
  assert.equal(admin.tokensSummary(rows),
               "2 tokens in use: 1 author, 1 worker · 1 revoked. Only a token's id is shown: the ladder keeps no token itself.");
  assert.match(admin.tokensSummary([]), /^0 tokens in use\./);
});
