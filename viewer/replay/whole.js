// The whole reading of a replay: reads its JSON lines in order, checking each,
// keeps every move's changes together with the values they replaced (so a step
// in either direction touches only the slots that move changed), and takes
// keyframes from the board lines.
"use strict";

const {CELLS, START_VITALITY, START_FIELD, cellOf, liveSlots, countAtMost, ReplaySource} = require("./source.js");
const {FORMAT, VERSION, lineKind, headerLineProblem, moveLineProblem, boardLineProblem, endLineProblem} =
  require("./lines.js");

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

  // Moves are ordered by 2t + p: turn 1 player 0 is 2, and each next move is
  // one more. The order of the last move read, 1 before any.
  get lastOrder() {
    const n = this.turn.n;
    return n === 0 ? 1 : 2 * this.turn.a[n - 1] + this.player.a[n - 1];
  }

  add(text, line, isLastLine) {
    let o;
    try {
      o = JSON.parse(text);
    } catch (err) {
      this.lineCount = line;
      if (isLastLine) {
        this.problem(line, "the last line is incomplete: the replay was cut short while it was written");
      } else {
        this.problem(line, `not JSON (${err.message})`);
      }
      return;
    }
    this.addParsed(o, line);
  }

  // Line `line`, parsed already.
  addParsed(o, line) {
    this.lineCount = line;
    const kind = lineKind(o);
    if (kind === null) return this.problem(line, "not a JSON object");
    if (this.end !== null) return this.problem(line, "comes after the end line");
    if (kind === "header") return this.addHeader(o, line);
    if (line === 1) this.problem(1, `the first line is not the header {"format":"${FORMAT}","version":${VERSION},...}`);
    if (kind === "move") return this.addMove(o, line);
    if (kind === "board") return this.addBoard(o, line);
    if (kind === "end") return this.addEnd(o.end, line);
    this.problem(line, "neither a move, a board nor an end line");
  }

  addHeader(o, line) {
    if (line !== 1) return this.problem(line, "a header after the first line");
    const bad = headerLineProblem(o);
    if (bad) return this.problem(line, bad);
    this.header = o;
  }

  addMove(o, line) {
    const bad = moveLineProblem(o);
    if (bad) return this.problem(line, `a move line, but ${bad}; skipped`);
    const before = this.lastOrder;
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
    const after = this.lastOrder;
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

// The whole reading: the header, the moves, the end, every problem found, and
// the changes behind stepping.
class Replay extends ReplaySource {
  constructor(b) {
    super();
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

  move(i) {
    return JSON.parse(this.lines[this.lineOf[i] - 1]);
  }

  // The cells changed by move pos-1, the one that led to position pos.
  cellsChangedBy(pos) {
    if (pos <= 0 || pos > this.length) return [];
    return Array.from(this.cell.subarray(this.moveStart[pos - 1], this.moveStart[pos]));
  }

  cursor() {
    return new Cursor(this);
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
    target = r.clampPosition(target);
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

module.exports = {ReplayBuilder, Replay, Cursor, replayReader, parseReplay};
