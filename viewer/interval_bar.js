// The interval bar of a rating table, as the run report and the ladder's
// finals draw it: the zero line, the interval as a band and the rating as a
// point, on the row's `scale` (report/model.js, barScale) across `width`.
"use strict";

const SVG = "http://www.w3.org/2000/svg";

function svgEl(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  return e;
}

// `row` has value, low and high (any may be missing: not drawn).
function intervalBar(row, scale, width, height = 14) {
  const bar = svgEl("svg", {class: "bar", width, height, viewBox: `0 0 ${width} ${height}`});
  bar.append(svgEl("line", {class: "zero", x1: scale(0), x2: scale(0), y1: 0, y2: height}));
  if (Number.isFinite(row.low) && Number.isFinite(row.high))
    bar.append(svgEl("rect", {class: "range", x: scale(row.low), y: 3, width: Math.max(scale(row.high) - scale(row.low), 1),
                              height: height - 6}));
  if (Number.isFinite(row.value)) bar.append(svgEl("circle", {class: "point", cx: scale(row.value), cy: height / 2, r: 3}));
  return bar;
}

module.exports = {intervalBar, svgEl};
