// The ladder pages' shared logic, without the page: numbers and times as
// text, table sorting and filtering, the links the pages make. The views
// turn these into elements; node's test runner checks them here.
"use strict";

// A number with `digits` decimals, or a dash for a missing one.
function fixed(x, digits = 0) {
  return typeof x !== "number" || !Number.isFinite(x) ? "–" : x.toFixed(digits);
}

// A Glicko rating with its 95% band: "1623 ± 168" (± two deviations).
function ratingText(rating, rd) {
  if (typeof rating !== "number" || !Number.isFinite(rating)) return "–";
  return typeof rd === "number" && Number.isFinite(rd) ? `${fixed(rating)} ± ${fixed(2 * rd)}` : fixed(rating);
}

// A Bradley-Terry rating with its interval: "35 (12 … 58)", or a dash
// before the first fit.
function btText(bt, low, high) {
  if (typeof bt !== "number" || !Number.isFinite(bt)) return "–";
  const signed = (x) => (x > 0 ? `+${fixed(x)}` : fixed(x));
  if (typeof low !== "number" || typeof high !== "number") return signed(bt);
  return `${signed(bt)} (${signed(low)} … ${signed(high)})`;
}

// How long before `now` (both unix seconds) `then` was: "just now", "4 s
// ago", "12 min ago", "3 h ago", "2 d ago"; a dash for never.
function agoText(then, now) {
  if (typeof then !== "number" || !Number.isFinite(then) || then <= 0) return "–";
  const s = Math.max(0, Math.round(now - then));
  if (s < 2) return "just now";
  if (s < 60) return `${s} s ago`;
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ago`;
  return `${Math.floor(s / 86400)} d ago`;
}

// A date and time as text, in UTC: "2026-12-14 21:40:05".
function timeText(unix) {
  if (typeof unix !== "number" || !Number.isFinite(unix)) return "–";
  return new Date(unix * 1000).toISOString().slice(0, 19).replace("T", " ");
}

// The first characters of a version's hash, enough to tell it apart.
function shortVersion(sha) {
  return typeof sha === "string" ? sha.slice(0, 10) : "–";
}

// The page of a bot, or of a game's replay in the viewer. Names are
// percent-encoded, so nothing in one leaves its place in the path.
const botHref = (bot) => `/bots/${encodeURIComponent(String(bot))}`;
const viewerHref = (game) => (Number.isSafeInteger(game) && game > 0 ? `/games/${game}/viewer` : null);

// Rows sorted by `key` (numbers numerically, missing ones last whichever
// the direction; text by its natural order), a stable sort.
function sortRows(rows, key, descending = false) {
  const missing = (v) => v === null || v === undefined || (typeof v === "number" && !Number.isFinite(v));
  const compare = (a, b) => {
    const x = a[key], y = b[key];
    if (missing(x) || missing(y)) return missing(x) - missing(y);
    const order = typeof x === "number" && typeof y === "number" ? x - y : String(x).localeCompare(String(y));
    return descending ? -order : order;
  };
  return rows.map((row, i) => [row, i]).sort(([a, i], [b, j]) => compare(a, b) || i - j).map(([row]) => row);
}

// The rows whose `key` contains `text`, ignoring case; all of them for "".
function filterRows(rows, key, text) {
  const wanted = String(text ?? "").trim().toLowerCase();
  if (!wanted) return rows;
  return rows.filter((row) => String(row[key] ?? "").toLowerCase().includes(wanted));
}

// A game's result in words, with its seats' bot names for "player 0" and
// "player 1" of the referee's verdict; a validation's check game has none.
function resultText(game) {
  const name = (i) => game[`bot${i}`] || shortVersion(game[`seat${i}`]);
  const verdict = typeof game.verdict === "string" ? game.verdict.replace(/^!!\s*/, "") : "";
  if (!verdict) return game.status === 0 ? "check game passed" : `ended with status ${game.status}`;
  const won = /^player ([01]) wins by (\d+):(\d+) after turn (\d+)/.exec(verdict);
  if (won) return `${name(Number(won[1]))} won ${won[2]}:${won[3]} at turn ${won[4]}`;
  const lost = /^player ([01]) loses by (.+) at turn (\d+)/.exec(verdict);
  if (lost) return `${name(Number(lost[1]))} lost by ${lost[2]} at turn ${lost[3]}`;
  const drawn = /^draw by (\d+):(\d+) after turn (\d+)/.exec(verdict);
  if (drawn) return `draw ${drawn[1]}:${drawn[2]} at turn ${drawn[3]}`;
  return verdict;
}

module.exports = {resultText, fixed, ratingText, btText, agoText, timeText, shortVersion, botHref, viewerHref, sortRows, filterRows};
