// A version's rating history as a chart: the geometry only (scales, ticks,
// the line and the ±2 RD band as point lists), so that node's tests can
// check it; bot.js turns it into SVG.
"use strict";

// Round tick values between lo and hi, about `count` of them.
function niceTicks(lo, hi, count) {
  if (!(hi > lo)) return [lo];
  const raw = (hi - lo) / Math.max(count, 1);
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const ticks = [];
  for (let v = Math.ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) ticks.push(Math.round(v / step) * step);
  return ticks;
}

// At most `max` points, evenly spaced, keeping the first and the last: a
// long history drawn with no more points than the chart has pixels.
function thin(points, max) {
  if (points.length <= max || max < 2) return points.slice();
  const out = [];
  const step = (points.length - 1) / (max - 1);
  for (let i = 0; i < max; i++) out.push(points[Math.round(i * step)]);
  return out;
}

// The scales of a history ({games, rating, rd} points, games ascending) in a
// box of width × height: games played across (from 0), rating up, the range
// holding every point's rating ± 2 RD, padded and widened to round ticks.
function historyScale(points, width, height) {
  const maxGames = Math.max(1, ...points.map((p) => p.games));
  let lo = Math.min(...points.map((p) => p.rating - 2 * p.rd));
  let hi = Math.max(...points.map((p) => p.rating + 2 * p.rd));
  if (!Number.isFinite(lo) || !Number.isFinite(hi)) [lo, hi] = [0, 3000];
  if (hi - lo < 20) [lo, hi] = [lo - 10, hi + 10];
  const yTicks = niceTicks(lo, hi, 5);
  const step = yTicks.length > 1 ? yTicks[1] - yTicks[0] : 10;
  lo = Math.min(lo, Math.floor(lo / step) * step);
  hi = Math.max(hi, Math.ceil(hi / step) * step);
  const x = (games) => (games / maxGames) * width;
  const y = (rating) => height - ((rating - lo) / (hi - lo)) * height;
  return {x, y, lo, hi, maxGames, yTicks: niceTicks(lo, hi, 5), xTicks: niceTicks(0, maxGames, 4).filter(Number.isInteger)};
}

const at = (x, y) => `${x.toFixed(1)},${y.toFixed(1)}`;

// The rating's line, as SVG points.
function linePoints(points, scale) {
  return points.map((p) => at(scale.x(p.games), scale.y(p.rating)));
}

// The band between rating − 2 RD and rating + 2 RD: along the top, then back
// along the bottom, as one polygon's points.
function bandPoints(points, scale) {
  const upper = points.map((p) => at(scale.x(p.games), scale.y(p.rating + 2 * p.rd)));
  const lower = points.map((p) => at(scale.x(p.games), scale.y(p.rating - 2 * p.rd))).reverse();
  return upper.concat(lower);
}

module.exports = {niceTicks, thin, historyScale, linePoints, bandPoints};
