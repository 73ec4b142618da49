// What each line of a replay may hold: the header's format and version, the
// kind of line a parsed line is, and the checks of a header, a move, a board
// and an end line, each giving the reason a line is wrong (null when it is
// right). Both readings of a replay (whole.js, quick.js) take a line by these
// alone, so that they cannot read one line two ways.
"use strict";

const {SLOTS} = require("./source.js");

const FORMAT = "slotduel-replay";
const VERSION = 1;
const LAST_TURN = 100000;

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

// The kind of line a parsed line is, by the first of its keys the reading
// looks at: "header", "move", "board", "end" or "other"; null for what is no
// JSON object.
function lineKind(o) {
  if (o === null || typeof o !== "object" || Array.isArray(o)) return null;
  if (o.format !== undefined) return "header";
  if (o.t !== undefined) return "move";
  if (o.board !== undefined) return "board";
  if (o.end !== undefined) return "end";
  return "other";
}

function headerLineProblem(o) {
  if (o.format !== FORMAT) return `the format is not "${FORMAT}"`;
  if (o.version !== VERSION) return `version ${JSON.stringify(o.version)} is not ${VERSION}`;
  return null;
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

module.exports = {FORMAT, VERSION, lineKind, headerLineProblem, moveLineProblem, boardLineProblem, endLineProblem};
