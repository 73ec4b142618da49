// The replay viewer's logic, without a DOM: the two readings of a replay
// behind one interface (see source.js), the choice between them, and the texts
// and classes the page shows. The view takes everything from here; node's test
// runner checks it here.
"use strict";

const {SLOTS, CELLS, START_VITALITY, START_FIELD, cellOf, liveSlots, ReplaySource} = require("./source.js");
const {Replay, Cursor, replayReader, parseReplay} = require("./whole.js");
const {QuickReplay, QuickCursor, QuickViewDisagrees} = require("./quick.js");
const {escapeHtml} = require("../dom.js");

// The reading a page opens with: the quick first view of a long replay in
// slotarena's form, else the whole reading. `quick` says which; the page then
// reads a quick one whole, with replayReader, and swaps that in.
function openReplay(text) {
  const replay = QuickReplay.from(text);
  return replay === null ? {replay: parseReplay(text), quick: false} : {replay, quick: true};
}

// A move as the player wrote it: kind 1 applies the card to the slot's field,
// kind 2 applies the field to the card.
function moveText(m) {
  if (m === null) return "no move (invalid output)";
  return m[0] === 1 ? `${m[1]}(#${m[2]})` : `#${m[2]}(${m[1]})`;
}

// A vitality's class on the page: 0 zombie, 1 dead, 2.. rising levels of life.
const LIFE_LEVELS = [
  {min: -1, max: -1, name: "zombie"},
  {min: 0, max: 0, name: "dead"},
  {min: 1, max: 999, name: "1–999"},
  {min: 1000, max: 4999, name: "1000–4999"},
  {min: 5000, max: 9999, name: "5000–9999"},
  {min: 10000, max: 19999, name: "10000–19999"},
  {min: 20000, max: 65535, name: "20000–65535"},
];

function lifeLevel(v) {
  if (v < 0) return 0;
  if (v === 0) return 1;
  if (v < 1000) return 2;
  if (v < 5000) return 3;
  if (v < 10000) return 4;
  if (v < 20000) return 5;
  return 6;
}

// "#turn=N" (after turn N) or "#turn=N&player=0" (after player 0's move in
// turn N); null when the hash names no position.
function parseHash(hash) {
  const m = /^#?turn=(\d+)(?:&player=([01]))?$/.exec(hash);
  if (!m) return null;
  return {turn: Number(m[1]), player: m[2] === undefined ? 1 : Number(m[2])};
}

function hashOf(replay, pos) {
  if (pos === 0) return "#turn=0";
  const t = replay.turn[pos - 1];
  const lastOfTurn = replay.player[pos - 1] === 1 || pos === replay.length || replay.turn[pos] !== t;
  return lastOfTurn ? `#turn=${t}` : `#turn=${t}&player=0`;
}

module.exports = {
  SLOTS, CELLS, START_VITALITY, START_FIELD, LIFE_LEVELS,
  ReplaySource, Replay, Cursor, QuickReplay, QuickCursor, QuickViewDisagrees, openReplay, parseReplay, replayReader,
  cellOf, liveSlots, escapeHtml, moveText, lifeLevel, parseHash, hashOf,
};
