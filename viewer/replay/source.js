// The board's shape, and the interface the page reads a replay through.
"use strict";

const SLOTS = 256;
const CELLS = 2 * SLOTS;
const START_VITALITY = 10000;
const START_FIELD = "I";

// A cell is one slot of the board: side 0's slots are cells 0..255, side 1's
// are 256..511.
function cellOf(side, slot) {
  return side * SLOTS + slot;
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

// A replay as the page reads it. Two readings implement it: the whole reading
// (Replay: every line read and checked) and the quick first view of a long
// replay (QuickReplay: only the stretches in view), so the page shows either
// one and swaps the first for the second without asking which it holds.
// A reading provides
//   header            the header line's object, or null
//   end               the end line's "end" object, null when the game was cut short
//   problems          [{line, text}] found while reading
//   turn, player      move i's turn and player (typed arrays, one per move)
//   move(i)           move i as its line has it: t, p, m, ms, and e, z, ze when given
//   cellsChangedBy(pos)  the cells changed by the move that led to position pos
//   cursor()          a position with the board there, at the start: pos, vit and
//                     field (per cell), forward(), back(), seek(pos), live(side)
// and has from this class what follows from those. Position pos is the board
// after the first pos moves.
class ReplaySource {
  get length() {
    return this.turn.length;
  }

  get cutShort() {
    return this.end === null;
  }

  // pos as a whole number from the start to the end.
  clampPosition(pos) {
    return Math.max(0, Math.min(this.length, Math.trunc(pos) || 0));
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
}

module.exports = {SLOTS, CELLS, START_VITALITY, START_FIELD, cellOf, liveSlots, countAtMost, ReplaySource};
