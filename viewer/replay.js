// The replay viewer's logic, without a DOM: reads a replay's JSON lines, keeps
// every move's changes together with the values they replaced (so a step in
// either direction touches only the slots that move changed), takes keyframes
// from the board lines and finds positions by turn. The page inlines this file;
// node's test runner loads it as a module.
"use strict";

const SLOTS = 256;
const CELLS = 2 * SLOTS;
const START_VITALITY = 10000;
const START_FIELD = "I";
const FORMAT = "slotduel-replay";
const VERSION = 1;
const LAST_TURN = 100000;

// A cell is one slot of the board: side 0's slots are cells 0..255, side 1's
// are 256..511.
function cellOf(side, slot) {
  return side * SLOTS + slot;
}

function isInt(x, lo, hi) {
  return Number.isInteger(x) && x >= lo && x <= hi;
}

function isVitality(x) {
  return isInt(x, -1, 65535);
}

// A change is [side, slot, vitality] or [side, slot, vitality, field].
function isChange(c) {
  return (
    Array.isArray(c) &&
    (c.length === 3 || (c.length === 4 && typeof c[3] === "string")) &&
    isInt(c[0], 0, 1) &&
    isInt(c[1], 0, SLOTS - 1) &&
    isVitality(c[2])
  );
}

function isChangeList(x) {
  return x === undefined || (Array.isArray(x) && x.every(isChange));
}

function isMove(m) {
  return m === null || (Array.isArray(m) && m.length === 3 && (m[0] === 1 || m[0] === 2) &&
                        typeof m[1] === "string" && isInt(m[2], 0, SLOTS - 1));
}

function isStringList(x) {
  return x === undefined || (Array.isArray(x) && x.every((s) => typeof s === "string"));
}

function moveLineProblem(o) {
  if (!isInt(o.t, 1, LAST_TURN)) return "its turn \"t\" is not a number from 1 to 100000";
  if (o.p !== 0 && o.p !== 1) return "its player \"p\" is not 0 or 1";
  if (!isMove(o.m)) return "its move \"m\" is neither null nor [kind, card, slot]";
  if (o.ms !== undefined && !(typeof o.ms === "number" && o.ms >= 0)) return "its time \"ms\" is not a number";
  if (!isChangeList(o.z)) return "its zombie changes \"z\" are not a list of [side, slot, vitality(, field)]";
  if (!isChangeList(o.c)) return "its changes \"c\" are not a list of [side, slot, vitality(, field)]";
  if (o.e !== undefined && typeof o.e !== "string") return "its failure \"e\" is not a text";
  if (!isStringList(o.ze)) return "its zombie failures \"ze\" are not a list of texts";
  return null;
}

function boardLineProblem(o) {
  const sides = (x, ok) => Array.isArray(x) && x.length === 2 &&
                           x.every((s) => Array.isArray(s) && s.length === SLOTS && s.every(ok));
  if (!isInt(o.board, 0, LAST_TURN)) return "its turn \"board\" is not a number from 0 to 100000";
  if (!sides(o.v, isVitality)) return "its vitalities \"v\" are not two lists of 256 numbers from -1 to 65535";
  if (!sides(o.f, (s) => typeof s === "string")) return "its fields \"f\" are not two lists of 256 texts";
  return null;
}

function endLineProblem(e) {
  if (e === null || typeof e !== "object") return "\"end\" is not an object";
  if (typeof e.verdict !== "string") return "its \"verdict\" is not a text";
  if (!isInt(e.status, 1, 7)) return "its \"status\" is not a number from 1 to 7";
  if (!isInt(e.turn, 0, LAST_TURN)) return "its \"turn\" is not a number from 0 to 100000";
  if (!(Array.isArray(e.slots) && e.slots.length === 2 && e.slots.every((n) => isInt(n, 0, SLOTS)))) {
    return "its \"slots\" are not two numbers from 0 to 256";
  }
  return null;
}

function liveSlots(vit, side) {
  let n = 0;
  for (let i = side * SLOTS; i < (side + 1) * SLOTS; i++) if (vit[i] > 0) n++;
  return n;
}

// How many of the first n items, ascending by at(i), are at most x: a binary
// search.
function countAtMost(n, at, x) {
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (at(mid) <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

function describeOrder(order) {
  return order < 2 ? "the start" : `turn ${order >> 1} player ${order & 1}`;
}

function describeCell(cell) {
  return `player ${cell >> 8} slot ${cell & 255}`;
}

// A column of numbers that grows as lines are read: a replay of 100000 turns
// has some 300000 changes, which typed arrays hold without work for the
// garbage collector.
class Column {
  constructor(Type) {
    this.Type = Type;
    this.a = new Type(1024);
    this.n = 0;
  }

  push(x) {
    if (this.n === this.a.length) {
      const bigger = new this.Type(2 * this.n);
      bigger.set(this.a);
      this.a = bigger;
    }
    this.a[this.n++] = x;
  }

  values() {
    return this.a.slice(0, this.n);
  }
}

// Reads the lines in order, keeping the running board, and records each move's
// changes with the values they replace. Of a move it keeps only its turn,
// player and line: the move list parses the few lines it shows again.
class ReplayBuilder {
  constructor(lines) {
    this.lines = lines;
    this.header = null;
    this.end = null;
    this.problems = [];
    this.keyframes = [];
    this.vit = new Int32Array(CELLS).fill(START_VITALITY);
    this.field = new Array(CELLS).fill(START_FIELD);
    // Change k sets cell[k] to newV[k] and, when fieldAt[k] is not -1, its
    // field to newF[fieldAt[k]], replacing oldV[k] and oldF[fieldAt[k]]. Move
    // i's changes are moveStart[i] .. moveStart[i+1]-1.
    this.cell = new Column(Uint16Array);
    this.newV = new Column(Int32Array);
    this.oldV = new Column(Int32Array);
    this.fieldAt = new Column(Int32Array);
    this.newF = [];
    this.oldF = [];
    this.moveStart = new Column(Uint32Array);
    this.turn = new Column(Int32Array);
    this.player = new Column(Uint8Array);
    this.lineOf = new Column(Uint32Array);
    this.lineCount = 0;
  }

  problem(line, text) {
    this.problems.push({line, text: `line ${line}: ${text}`});
  }

  change(cell, v, f) {
    this.cell.push(cell);
    this.oldV.push(this.vit[cell]);
    this.newV.push(v);
    this.vit[cell] = v;
    if (f === undefined) {
      this.fieldAt.push(-1);
    } else {
      this.fieldAt.push(this.newF.length);
      this.oldF.push(this.field[cell]);
      this.newF.push(f);
      this.field[cell] = f;
    }
  }

  forgetChanges() {
    this.cell.n = this.newV.n = this.oldV.n = this.fieldAt.n = 0;
    this.newF.length = this.oldF.length = 0;
  }

  // The board before the first move is the start keyframe; a board line
  // before any move may still correct it.
  startIfNeeded() {
    if (this.keyframes.length === 0) this.keyframes.push(this.snapshot(0));
  }

  snapshot(pos) {
    return {pos, vit: Int32Array.from(this.vit), field: this.field.slice()};
  }

  get moveCount() {
    return this.turn.n;
  }

  add(text, line, isLastLine) {
    this.lineCount = line;
    let o;
    try {
      o = JSON.parse(text);
    } catch (err) {
      if (isLastLine) {
        this.problem(line, "the last line is incomplete: the replay was cut short while it was written");
      } else {
        this.problem(line, `not JSON (${err.message})`);
      }
      return;
    }
    if (o === null || typeof o !== "object" || Array.isArray(o)) {
      this.problem(line, "not a JSON object");
    } else if (this.end !== null) {
      this.problem(line, "comes after the end line");
    } else if (o.format !== undefined) {
      this.addHeader(o, line);
    } else if (line === 1) {
      this.problem(1, `the first line is not the header {"format":"${FORMAT}","version":${VERSION},...}`);
      this.addBody(o, line);
    } else {
      this.addBody(o, line);
    }
  }

  addHeader(o, line) {
    if (line !== 1) return this.problem(line, "a header after the first line");
    if (o.format !== FORMAT) return this.problem(line, `the format is not "${FORMAT}"`);
    if (o.version !== VERSION) return this.problem(line, `version ${JSON.stringify(o.version)} is not ${VERSION}`);
    this.header = o;
  }

  addBody(o, line) {
    if (o.t !== undefined) return this.addMove(o, line);
    if (o.board !== undefined) return this.addBoard(o, line);
    if (o.end !== undefined) return this.addEnd(o.end, line);
    this.problem(line, "neither a move, a board nor an end line");
  }

  addMove(o, line) {
    const bad = moveLineProblem(o);
    if (bad) return this.problem(line, `a move line, but ${bad}; skipped`);
    // Moves are ordered by 2t + p: turn 1 player 0 is 2, and each next move is one more.
    const n = this.turn.n;
    const before = n === 0 ? 1 : 2 * this.turn.a[n - 1] + this.player.a[n - 1];
    const order = 2 * o.t + o.p;
    if (order <= before) {
      return this.problem(line, `turn ${o.t} player ${o.p} comes after ${describeOrder(before)}; skipped`);
    }
    if (order !== before + 1) {
      this.problem(line, `turn ${o.t} player ${o.p} follows ${describeOrder(before)}: moves are missing`);
    }
    this.startIfNeeded();
    this.moveStart.push(this.cell.n);
    this.turn.push(o.t);
    this.player.push(o.p);
    this.lineOf.push(line);
    if (o.z) for (const c of o.z) this.change(cellOf(c[0], c[1]), c[2], c[3]);
    if (o.c) for (const c of o.c) this.change(cellOf(c[0], c[1]), c[2], c[3]);
  }

  addBoard(o, line) {
    const bad = boardLineProblem(o);
    if (bad) return this.problem(line, `a board line, but ${bad}; skipped`);
    const n = this.turn.n;
    const after = n === 0 ? 1 : 2 * this.turn.a[n - 1] + this.player.a[n - 1];
    if (o.board % 1000 !== 0 || after !== 2 * o.board + 1) {
      this.problem(line, `board ${o.board} stands after ${describeOrder(after)}`);
    }
    // The board line is the recorded truth: where the moves disagree with it,
    // its values become part of the last move, so stepping and jumping agree.
    let differing = 0;
    let first = -1;
    for (let cell = 0; cell < CELLS; cell++) {
      const v = o.v[cell >> 8][cell & 255];
      const f = o.f[cell >> 8][cell & 255];
      if (v === this.vit[cell] && f === this.field[cell]) continue;
      if (first < 0) first = cell;
      differing++;
      this.change(cell, v, f === this.field[cell] ? undefined : f);
    }
    if (differing > 0) {
      this.problem(line, `board ${o.board} differs from the moves before it at ${differing} slot(s), first at ${describeCell(first)}`);
    }
    if (this.moveCount === 0) {
      // No move to hold the differences: they correct the start.
      this.forgetChanges();
      this.keyframes = [this.snapshot(0)];
    } else {
      this.keyframes.push(this.snapshot(this.moveCount));
    }
  }

  addEnd(e, line) {
    const bad = endLineProblem(e);
    if (bad) return this.problem(line, `an end line, but ${bad}; skipped`);
    const live = [liveSlots(this.vit, 0), liveSlots(this.vit, 1)];
    if (live[0] !== e.slots[0] || live[1] !== e.slots[1]) {
      this.problem(line, `the end counts ${e.slots[0]}:${e.slots[1]} live slots, the moves leave ${live[0]}:${live[1]}`);
    }
    this.end = e;
  }

  finish() {
    this.startIfNeeded();
    if (this.lineCount === 0) this.problems.push({line: 0, text: "the replay is empty"});
    this.moveStart.push(this.cell.n);
    return new Replay(this);
  }
}

// A parsed replay: the header, the moves, the end (null when the game was cut
// short), the problems found while reading, and the changes behind stepping.
class Replay {
  constructor(b) {
    this.header = b.header;
    this.end = b.end;
    this.problems = b.problems;
    this.keyframes = b.keyframes;
    this.lines = b.lines;
    this.turn = b.turn.values();
    this.player = b.player.values();
    this.lineOf = b.lineOf.values();
    this.moveStart = b.moveStart.values();
    this.cell = b.cell.values();
    this.newV = b.newV.values();
    this.oldV = b.oldV.values();
    this.fieldAt = b.fieldAt.values();
    this.newF = b.newF;
    this.oldF = b.oldF;
  }

  get length() {
    return this.turn.length;
  }

  get cutShort() {
    return this.end === null;
  }

  // Move i (0-based) as its line has it: t, p, m, ms, and e, z, ze when given.
  move(i) {
    return JSON.parse(this.lines[this.lineOf[i] - 1]);
  }

  // The position after every move of turns 1..n: the number of moves with t <= n.
  positionAfterTurn(n) {
    return countAtMost(this.turn.length, (i) => this.turn[i], n);
  }

  // The position right after player p's move in turn n (or the nearest move
  // before it when that one is missing).
  positionAfterMove(n, p) {
    const pos = this.positionAfterTurn(n);
    return p === 0 && pos > 0 && this.turn[pos - 1] === n && this.player[pos - 1] === 1 ? pos - 1 : pos;
  }

  // The cells changed by move pos-1, the one that led to position pos.
  cellsChangedBy(pos) {
    if (pos <= 0 || pos > this.length) return [];
    return Array.from(this.cell.subarray(this.moveStart[pos - 1], this.moveStart[pos]));
  }
}

// A position in a replay with the board there. Steps cost as many writes as
// the move has changes; a long jump starts from the cheapest keyframe.
class Cursor {
  constructor(replay) {
    this.replay = replay;
    const start = replay.keyframes[0];
    this.pos = 0;
    this.vit = Int32Array.from(start.vit);
    this.field = start.field.slice();
  }

  forward() {
    if (this.pos >= this.replay.length) return false;
    const r = this.replay;
    for (let k = r.moveStart[this.pos], end = r.moveStart[this.pos + 1]; k < end; k++) {
      this.vit[r.cell[k]] = r.newV[k];
      if (r.fieldAt[k] >= 0) this.field[r.cell[k]] = r.newF[r.fieldAt[k]];
    }
    this.pos++;
    return true;
  }

  back() {
    if (this.pos <= 0) return false;
    const r = this.replay;
    // Backwards through the move's changes: a slot changed twice (zombie phase,
    // then the move) ends with its value from before both.
    for (let k = r.moveStart[this.pos] - 1, begin = r.moveStart[this.pos - 1]; k >= begin; k--) {
      this.vit[r.cell[k]] = r.oldV[k];
      if (r.fieldAt[k] >= 0) this.field[r.cell[k]] = r.oldF[r.fieldAt[k]];
    }
    this.pos--;
    return true;
  }

  load(keyframe) {
    this.vit.set(keyframe.vit);
    for (let i = 0; i < CELLS; i++) this.field[i] = keyframe.field[i];
    this.pos = keyframe.pos;
  }

  seek(target) {
    const r = this.replay;
    target = Math.max(0, Math.min(r.length, Math.trunc(target) || 0));
    const writes = (a, b) => Math.abs(r.moveStart[a] - r.moveStart[b]);
    // The keyframes on either side of the target, by binary search.
    const kfs = r.keyframes;
    const lo = countAtMost(kfs.length, (i) => kfs[i].pos, target);
    let best = null;
    let cost = writes(this.pos, target);
    for (const kf of [kfs[lo - 1], kfs[lo]]) {
      if (kf && CELLS + writes(kf.pos, target) < cost) {
        best = kf;
        cost = CELLS + writes(kf.pos, target);
      }
    }
    if (best) this.load(best);
    while (this.pos < target) this.forward();
    while (this.pos > target) this.back();
  }

  live(side) {
    return liveSlots(this.vit, side);
  }
}

// The first view of a long replay without reading all of it: the line index,
// the header, the end, the board lines, and the moves of only those stretches
// between two board lines that are shown. It holds only for a replay in the
// form slotarena writes, which it checks on the way: a header first, then
// every move in order (each line starting with its own turn and player), a
// board line where its turn says, and the end last. The page reads the whole
// replay meanwhile, checking every line, and then swaps in that Replay. Null
// when the replay is not in that form, or short enough to read at once.
class QuickReplay {
  static from(text, minLines = 50000) {
    const starts = [];
    const ends = [];
    const moveLines = [];
    const boards = [];
    let endLine = -1;
    for (let i = 0; i < text.length;) {
      const j = text.indexOf("\n", i);
      if (j < 0) return null;  // a replay cut short mid-line
      const line = starts.length;
      starts.push(i);
      ends.push(j);
      if (line === 0) {
        if (!text.startsWith(`{"format":"${FORMAT}","version":${VERSION},`, i)) return null;
      } else if (endLine >= 0) {
        return null;  // something after the end line
      } else if (text.startsWith(`{"t":${(moveLines.length >> 1) + 1},"p":${moveLines.length & 1},`, i)) {
        moveLines.push(line);
      } else if ((moveLines.length & 1) === 0 && text.startsWith(`{"board":${moveLines.length >> 1},`, i)) {
        boards.push({pos: moveLines.length, line});
      } else if (text.startsWith('{"end":', i)) {
        endLine = line;
      } else {
        return null;
      }
      i = j + 1;
    }
    if (starts.length < minLines) return null;
    return new QuickReplay(text, starts, ends, moveLines, boards, endLine);
  }

  constructor(text, starts, ends, moveLines, boards, endLine) {
    this.text = text;
    this.starts = starts;
    this.ends = ends;
    this.moveLines = moveLines;
    this.header = JSON.parse(this.lineText(0));
    this.end = endLine >= 0 ? JSON.parse(this.lineText(endLine)).end : null;
    this.problems = [];
    const n = moveLines.length;
    this.turn = new Int32Array(n);
    this.player = new Uint8Array(n);
    for (let i = 0; i < n; i++) {
      this.turn[i] = (i >> 1) + 1;
      this.player[i] = i & 1;
    }
    // Stretch s holds moves from[s] .. from[s+1]-1; it starts from the board
    // line startLine[s] (or the start) and ends with the next board line.
    this.from = [0];
    this.startLine = [-1];
    for (const b of boards) {
      if (b.pos === 0) {
        this.startLine[0] = b.line;
      } else {
        this.from.push(b.pos);
        this.startLine.push(b.line);
      }
    }
    this.stretches = new Map();
  }

  lineText(line) {
    return this.text.slice(this.starts[line], this.ends[line]);
  }

  get length() {
    return this.moveLines.length;
  }

  get cutShort() {
    return this.end === null;
  }

  move(i) {
    return JSON.parse(this.lineText(this.moveLines[i]));
  }

  // The stretch that holds position pos: the last one starting at or before it.
  stretchAt(pos) {
    return countAtMost(this.from.length, (i) => this.from[i], pos) - 1;
  }

  // Stretch s as a Replay of its own, read once: its start is the board line
  // before it, and the board line after it corrects its last move, as in a
  // whole reading. What it would report of its seams is no problem.
  stretch(s) {
    let r = this.stretches.get(s);
    if (r) return r;
    const b = new ReplayBuilder(null);
    if (this.startLine[s] >= 0) b.add(this.lineText(this.startLine[s]), this.startLine[s] + 1, false);
    const to = s + 1 < this.from.length ? this.from[s + 1] : this.length;
    for (let m = this.from[s]; m < to; m++) b.add(this.lineText(this.moveLines[m]), this.moveLines[m] + 1, false);
    if (s + 1 < this.from.length) b.add(this.lineText(this.startLine[s + 1]), this.startLine[s + 1] + 1, false);
    r = b.finish();
    this.stretches.set(s, r);
    return r;
  }

  cellsChangedBy(pos) {
    if (pos <= 0 || pos > this.length) return [];
    const s = this.stretchAt(pos - 1);
    return this.stretch(s).cellsChangedBy(pos - this.from[s]);
  }
}

for (const name of ["positionAfterTurn", "positionAfterMove"]) {
  QuickReplay.prototype[name] = Replay.prototype[name];
}

// A Cursor over a QuickReplay: a Cursor over the stretch it stands in.
class QuickCursor {
  constructor(replay) {
    this.replay = replay;
    this.stretch = 0;
    this.inner = new Cursor(replay.stretch(0));
  }

  get pos() {
    return this.replay.from[this.stretch] + this.inner.pos;
  }

  get vit() {
    return this.inner.vit;
  }

  get field() {
    return this.inner.field;
  }

  forward() {
    if (this.pos >= this.replay.length) return false;
    this.seek(this.pos + 1);
    return true;
  }

  back() {
    if (this.pos <= 0) return false;
    this.seek(this.pos - 1);
    return true;
  }

  seek(target) {
    const r = this.replay;
    target = Math.max(0, Math.min(r.length, Math.trunc(target) || 0));
    // The end of a stretch is the start of the next: staying in the current
    // one spares a reading.
    const here = this.stretch;
    const end = here + 1 < r.from.length ? r.from[here + 1] : r.length;
    if (target < r.from[here] || target > end) {
      this.stretch = r.stretchAt(target);
      this.inner = new Cursor(r.stretch(this.stretch));
    }
    this.inner.seek(target - r.from[this.stretch]);
  }

  live(side) {
    return liveSlots(this.vit, side);
  }
}

// Reads a replay a slice at a time, for a page that stays responsive while
// it reads: step(n) reads up to n more lines and is true while lines remain;
// then result() is the Replay that parseReplay gives.
function replayReader(text) {
  const lines = text.split("\n");
  const b = new ReplayBuilder(lines);
  const last = lines.length - 1;
  let i = 0;
  return {
    step(n) {
      for (const stop = Math.min(lines.length, i + n); i < stop; i++) {
        // A complete replay ends with "\n", which leaves an empty last piece.
        if (i === last && lines[i] === "") continue;
        b.add(lines[i], i + 1, i === last);
      }
      return i < lines.length;
    },
    result() {
      return b.finish();
    },
  };
}

function parseReplay(text) {
  const reader = replayReader(text);
  while (reader.step(Infinity));
  return reader.result();
}

const HTML_ESCAPES = {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;"};

// Text for innerHTML, element content or a quoted attribute.
function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (ch) => HTML_ESCAPES[ch]);
}

// A move as the player wrote it: kind 1 applies the card to the slot's field,
// kind 2 applies the field to the card.
function moveText(m) {
  if (m === null) return "no move (invalid output)";
  return m[0] === 1 ? `${m[1]}(#${m[2]})` : `#${m[2]}(${m[1]})`;
}

// A vitality's class on the page: 0 dead, 1 zombie, 2.. rising levels of life.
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

const api = {
  SLOTS, CELLS, START_VITALITY, START_FIELD, LIFE_LEVELS,
  parseReplay, replayReader, Replay, Cursor, QuickReplay, QuickCursor, cellOf, escapeHtml, moveText, lifeLevel, parseHash, hashOf, liveSlots,
};
if (typeof module !== "undefined") module.exports = api;
