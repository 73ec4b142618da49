// The report page's logic, without the page: table rows, interval bars and
// plot geometry from the report's data. The view turns them into elements;
// node's test runner checks them here.
"use strict";

// One decimal, or a dash for what the statistics left undefined.
function fixed(x, digits = 1) {
  return x === null || x === undefined || !Number.isFinite(x) ? "–" : x.toFixed(digits);
}

// Players in rating order (unrated last), each with its table texts.
function ratingRows(data) {
  const players = data.report.players.map((p, index) => ({...p, index}));
  players.sort((a, b) => (b.rating ?? -Infinity) - (a.rating ?? -Infinity) || a.index - b.index);
  return players.map((p, rank) => ({
    rank: rank + 1,
    name: p.name,
    rating: fixed(p.rating),
    interval: p.rating_low === null || p.rating_high === null ? "–" : `${fixed(p.rating_low)} … ${fixed(p.rating_high)}`,
    low: p.rating_low, high: p.rating_high, value: p.rating,
    games: p.games, wins: p.wins, draws: p.draws, losses: p.losses,
    score: p.score === null ? "–" : `${(100 * p.score).toFixed(1)}%`,
  }));
}

// The scale every interval bar shares: from the lowest bound to the
// highest, always including 0.
function barScale(rows, width) {
  let lo = 0, hi = 0;
  for (const r of rows)
    for (const x of [r.low, r.high, r.value])
      if (Number.isFinite(x)) { lo = Math.min(lo, x); hi = Math.max(hi, x); }
  if (hi - lo < 1) { lo -= 1; hi += 1; }
  return (x) => ((x - lo) / (hi - lo)) * width;
}

// The cross table's cells: "points/games" for each row player against each
// column player, "" on the diagonal and where they never met.
function crossCells(data) {
  const {points, games} = data.report.cross;
  return points.map((row, i) => row.map((pts, j) => (i === j || !games[i][j] ? "" : `${pts}/${games[i][j]}`)));
}

// A polyline's "x,y" points for values against games played, in a box of
// width × height with the y range given; null values are skipped.
function plotPoints(series, key, box) {
  const last = series.length ? series[series.length - 1].games : 1;
  const xOf = (g) => (g / Math.max(last, 1)) * box.width;
  const yOf = (v) => box.height - ((v - box.low) / (box.high - box.low)) * box.height;
  return series.filter((s) => Number.isFinite(s[key])).map((s) => `${xOf(s.games).toFixed(1)},${yOf(s[key]).toFixed(1)}`);
}

// The y range of the plotted keys and of the `extra` values, padded, with 0
// always in it.
function plotRange(series, keys, extra = []) {
  let low = 0, high = 0;
  for (const s of series)
    for (const k of keys) if (Number.isFinite(s[k])) { low = Math.min(low, s[k]); high = Math.max(high, s[k]); }
  for (const x of extra) if (Number.isFinite(x)) { low = Math.min(low, x); high = Math.max(high, x); }
  const pad = Math.max((high - low) * 0.05, 1);
  return {low: low - pad, high: high + pad};
}

// A duel at a score of 0 or 1 has no Elo, only one end of its interval:
// the latest point's bound, the way it opens (1 up, -1 down) and a value
// beyond it the plot's range takes in so that the open side shows; else null.
function openBound(series) {
  const last = series.length ? series[series.length - 1] : null;
  if (!last || Number.isFinite(last.elo)) return null;
  const opens = Number.isFinite(last.elo_lower) ? 1 : Number.isFinite(last.elo_upper) ? -1 : 0;
  if (!opens) return null;
  const value = opens > 0 ? last.elo_lower : last.elo_upper;
  // Beyond both the bound and 0, so that a bound below 0 still opens past it.
  const edge = opens > 0 ? Math.max(value, 0) : Math.min(value, 0);
  return {value, opens, reach: edge + opens * Math.max(Math.abs(value) * 0.5, 100)};
}

// The duel's Elo as text: "Elo 40.7 ± 30.4", or only its bound, "Elo > 190.9
// at 95%".
function eloText(point) {
  const bound = openBound(point ? [point] : []);
  if (bound) return `Elo ${bound.opens > 0 ? ">" : "<"} ${fixed(bound.value)} at 95%`;
  return `Elo ${fixed(point?.elo)} ± ${fixed(point?.elo_pm)}`;
}

// An open bound as an arrow at the plot's right end, in a box as for
// plotPoints: a shaft from the bound to the box's edge on its open side,
// and the arrow head's "x,y" points there.
function boundArrow(bound, box) {
  const x = box.width - 8;
  const y = (v) => box.height - ((v - box.low) / (box.high - box.low)) * box.height;
  const from = y(bound.value), to = bound.opens > 0 ? 0 : box.height;
  const head = [[x - 5, to + 8 * bound.opens], [x, to], [x + 5, to + 8 * bound.opens]];
  return {x, from, to, head: head.map(([hx, hy]) => `${hx.toFixed(1)},${hy.toFixed(1)}`)};
}

// Whether `path`, as the run's data gives it, is a plain relative path inside
// the run folder: names joined by "/", none of them empty, "." or "..", and
// none with ":" (a URL's scheme), "\\" or a control character. The arena's
// is_plain_run_path takes the same; the page checks again, for data it did
// not make.
function isPlainRunPath(path) {
  return typeof path === "string" &&
         path.split("/").every((name) => name !== "." && name !== ".." && /^[^:\\\x00-\x1f\x7f]+$/.test(name));
}

// The link from the page to `path`, a file of the run folder, through `base`,
// the way from the page's folder to the run folder ("" or names and ".."
// each followed by "/"); null when either is other than that. Every name is
// percent-encoded, so "%2e%2e", "?" or "#" in a name stay part of it.
function runHref(base, path) {
  if (!isPlainRunPath(path) || typeof base !== "string" || (base !== "" && !base.endsWith("/"))) return null;
  const up = base.split("/").slice(0, -1);
  if (!up.every((name) => name === ".." || isPlainRunPath(name))) return null;
  return [...up, ...path.split("/")].map((name) => (name === ".." ? name : encodeURIComponent(name))).join("/");
}

// Each failure with its links made relative to the page. A standard error
// file that cannot be linked (see runHref) is shown by its name, as text.
function failureRows(data) {
  const base = data.run_link ?? "";
  return data.failures.map((f) => {
    const stderr = runHref(base, f.stderr);
    const named = f.stderr ?? f.stderr_text;
    return {
      player: f.player, game: f.game, how: f.failure + (f.signal ? ` (signal ${f.signal})` : ""),
      stderr, stderrText: stderr === null && named !== undefined && named !== null ? String(named) : null,
      replay: runHref(base, f.replay),
    };
  });
}

module.exports = {fixed, ratingRows, barScale, crossCells, plotPoints, plotRange, openBound, eloText, boundArrow,
  isPlainRunPath, runHref, failureRows};
