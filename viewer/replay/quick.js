// The quick first view of a long replay, which the page shows while it reads
// the whole replay.
"use strict";

const {countAtMost, ReplaySource} = require("./source.js");
const {FORMAT, VERSION, lineKind, headerLineProblem, moveLineProblem, boardLineProblem, endLineProblem} =
  require("./lines.js");
const {ReplayBuilder} = require("./whole.js");

// Thrown by a quick view that reached a line the whole reading takes otherwise
// than the quick view's index did: the page then reads the replay whole.
class QuickViewDisagrees extends Error {}

const LINE_PROBLEMS = {header: headerLineProblem, move: moveLineProblem, board: boardLineProblem,
                       end: (o) => endLineProblem(o.end)};

// Line `text` parsed, when the whole reading would take it as a line of
// `kind` that passes its check, and it `agrees` with the index; else null.
function parsedAs(text, kind, agrees) {
  let o;
  try {
    o = JSON.parse(text);
  } catch (err) {
    return null;
  }
  return lineKind(o) === kind && LINE_PROBLEMS[kind](o) === null && agrees(o) ? o : null;
}

// The first view of a long replay without reading all of it: the line index,
// the header, the end, the board lines, and the moves of only those stretches
// between two board lines that are shown. It holds only for a replay in the
// form slotarena writes, which it checks on the way: a header first, then
// every move in order (each line starting with its own turn and player), a
// board line where its turn says, and the end last. The index comes from each
// line's first bytes; every line the view then parses must be what the whole
// reading takes it for, the line the index says, with the same turn and player
// (a repeated key, for one, makes a line's value differ from its first bytes),
// or the view throws QuickViewDisagrees. The page reads the whole replay
// meanwhile, checking every line, and then swaps in that Replay. Null when the
// replay is not in that form, its header or end line is not one the whole
// reading takes, or it is short enough to read at once.
class QuickReplay extends ReplaySource {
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
    const lineText = (line) => text.slice(starts[line], ends[line]);
    const header = parsedAs(lineText(0), "header", () => true);
    const end = endLine >= 0 ? parsedAs(lineText(endLine), "end", () => true) : {end: null};
    if (header === null || end === null) return null;
    return new QuickReplay(text, starts, ends, moveLines, boards, header, end.end);
  }

  constructor(text, starts, ends, moveLines, boards, header, end) {
    super();
    this.text = text;
    this.starts = starts;
    this.ends = ends;
    this.moveLines = moveLines;
    this.header = header;
    this.end = end;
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

  // Line `line` parsed, when it is the `kind` of line the index took it for
  // and `agrees` with it; else QuickViewDisagrees.
  checkedLine(line, kind, agrees) {
    const o = parsedAs(this.lineText(line), kind, agrees);
    if (o === null) throw new QuickViewDisagrees(`line ${line + 1} is not the ${kind} line the quick view took it for`);
    return o;
  }

  move(i) {
    return this.checkedLine(this.moveLines[i], "move", (o) => o.t === this.turn[i] && o.p === this.player[i]);
  }

  // The board line that starts stretch s (s > 0, or s = 0 with a board line
  // before the first move): the one after move from[s] - 1.
  startBoard(s) {
    return this.checkedLine(this.startLine[s], "board", (o) => o.board === this.from[s] >> 1);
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
    if (this.startLine[s] >= 0) b.addParsed(this.startBoard(s), this.startLine[s] + 1);
    const to = s + 1 < this.from.length ? this.from[s + 1] : this.length;
    for (let m = this.from[s]; m < to; m++) b.addParsed(this.move(m), this.moveLines[m] + 1);
    if (s + 1 < this.from.length) b.addParsed(this.startBoard(s + 1), this.startLine[s + 1] + 1);
    r = b.finish();
    this.stretches.set(s, r);
    return r;
  }

  cellsChangedBy(pos) {
    if (pos <= 0 || pos > this.length) return [];
    const s = this.stretchAt(pos - 1);
    return this.stretch(s).cellsChangedBy(pos - this.from[s]);
  }

  cursor() {
    return new QuickCursor(this);
  }
}

// A Cursor over a QuickReplay: a Cursor over the stretch it stands in.
class QuickCursor {
  constructor(replay) {
    this.replay = replay;
    this.stretch = 0;
    this.inner = replay.stretch(0).cursor();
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
    target = r.clampPosition(target);
    // The end of a stretch is the start of the next: staying in the current
    // one spares a reading.
    const here = this.stretch;
    const end = here + 1 < r.from.length ? r.from[here + 1] : r.length;
    if (target < r.from[here] || target > end) {
      const s = r.stretchAt(target);
      this.inner = r.stretch(s).cursor();
      this.stretch = s;
    }
    this.inner.seek(target - r.from[this.stretch]);
  }

  live(side) {
    return this.inner.live(side);
  }
}

module.exports = {QuickReplay, QuickCursor, QuickViewDisagrees};
