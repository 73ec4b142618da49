// The report page: reads its data block and builds the tables and the plots.
// Every text from the run goes in as text (dom.js), never as markup, and a
// link only to a plain path inside the run folder (model.js, runHref).
"use strict";

const report = require("./model.js");
const {el} = require("../dom.js");
const {intervalBar, svgEl} = require("../interval_bar.js");

// Shows the report of the page's data block in the page.
function show() {
  const data = JSON.parse(document.getElementById("report-data").textContent);
  const r = data.report;

  document.getElementById("title").textContent = `slotarena ${r.kind}`;
  document.getElementById("run-info").textContent =
    `${r.games_played} of ${r.games_planned} games played` +
    (r.distinct_games === null ? "" : `, ${r.distinct_games} distinct`) + ` · plan ${r.plan_hash}`;
  if (r.repeats_warning) {
    const w = document.getElementById("warning");
    w.textContent = "Most games repeat each other: the statistics mean little.";
    w.hidden = false;
  }

  const rows = report.ratingRows(data);
  const BAR_W = 220, BAR_H = 14;
  const scale = report.barScale(rows, BAR_W);
  const ratings = document.querySelector("#ratings tbody");
  for (const row of rows) {
    const tr = el("tr");
    tr.append(el("td", row.rank), el("td", row.name, "name"), el("td", row.rating), el("td", row.interval));
    const cell = el("td");
    cell.append(intervalBar(row, scale, BAR_W, BAR_H));
    tr.append(cell, el("td", row.games), el("td", row.wins), el("td", row.draws), el("td", row.losses), el("td", row.score));
    ratings.append(tr);
  }

  const cells = report.crossCells(data);
  const head = el("tr");
  head.append(el("th", ""));
  r.players.forEach((p) => head.append(el("th", p.name, "name")));
  document.querySelector("#cross thead").append(head);
  const cross = document.querySelector("#cross tbody");
  cells.forEach((row, i) => {
    const tr = el("tr");
    tr.append(el("td", r.players[i].name, "name"));
    row.forEach((text, j) => tr.append(el("td", i === j ? "·" : text, i === j ? "self" : undefined)));
    cross.append(tr);
  });

  // `open`, from report.openBound, draws a bound open on one side.
  function plot(id, keys, bounds, label, open = null) {
    const W = 720, H = 200, L = 44, B = 18;
    const range = report.plotRange(data.progress, [...keys, ...bounds], open ? [open.value, open.reach] : []);
    const box = {width: W - L, height: H - B, ...range};
    const svg = svgEl("svg", {width: W, height: H, viewBox: `0 0 ${W} ${H}`, role: "img", "aria-label": label});
    const g = svgEl("g", {transform: `translate(${L},0)`});
    const y = (v) => box.height - ((v - box.low) / (box.high - box.low)) * box.height;
    g.append(svgEl("line", {class: "axis", x1: 0, x2: box.width, y1: y(0), y2: y(0)}));
    g.append(svgEl("line", {class: "axis", x1: 0, x2: 0, y1: 0, y2: box.height}));
    // With an open bound, the bound labels its own end of the axis.
    const labelled = open ? [0, open.value, open.opens > 0 ? range.high : range.low] : [range.low, 0, range.high];
    for (const v of labelled) {
      const t = svgEl("text", {x: -4, y: y(v) + 4, "text-anchor": "end"});
      t.textContent = v.toFixed(0);
      g.append(t);
    }
    const last = data.progress.length ? data.progress[data.progress.length - 1].games : 0;
    const games = svgEl("text", {x: box.width, y: H - 4, "text-anchor": "end"});
    games.textContent = `${last} games`;
    g.append(games);
    for (const bound of bounds) {
      const v = data.progress.length ? data.progress[data.progress.length - 1][bound] : null;
      if (Number.isFinite(v)) g.append(svgEl("line", {class: "bound", x1: 0, x2: box.width, y1: y(v), y2: y(v)}));
    }
    if (keys.length === 3) {
      const upper = report.plotPoints(data.progress, keys[1], box), lower = report.plotPoints(data.progress, keys[2], box);
      if (upper.length) g.append(svgEl("polygon", {class: "band", points: [...upper, ...lower.reverse()].join(" ")}));
    }
    g.append(svgEl("polyline", {class: "line", points: report.plotPoints(data.progress, keys[0], box).join(" ")}));
    if (open) {
      const a = report.boundArrow(open, box);
      g.append(svgEl("line", {class: "open-bound", x1: a.x - 8, x2: a.x + 8, y1: a.from, y2: a.from}));
      g.append(svgEl("line", {class: "open-bound", x1: a.x, x2: a.x, y1: a.from, y2: a.to}));
      g.append(svgEl("polygon", {class: "open-bound", points: a.head.join(" ")}));
    }
    const name = svgEl("text", {x: 6, y: 12});
    name.textContent = label;
    g.append(name);
    svg.append(g);
    document.getElementById(id).append(svg);
  }

  if (r.kind === "duel" && data.progress) {
    document.getElementById("duel-panel").hidden = false;
    const last = data.progress[data.progress.length - 1] || {};
    document.getElementById("duel-summary").textContent =
      `${r.players[0].name} against ${r.players[1].name}: ${report.eloText(last)}` +
      (Number.isFinite(last.llr) ? `, LLR ${report.fixed(last.llr, 2)} (${report.fixed(last.lower, 2)}, ${report.fixed(last.upper, 2)})` : "");
    const open = report.openBound(data.progress);
    plot("elo-plot", ["elo", "elo_high", "elo_low"], [], open ? report.eloText(last) : "Elo ± 95%", open);
    if (data.progress.some((p) => Number.isFinite(p.llr))) plot("llr-plot", ["llr"], ["lower", "upper"], "LLR");
  }

  const failures = report.failureRows(data);
  const tbody = document.querySelector("#failures tbody");
  // A link made by report.runHref, or the name given as text, or a dash.
  const link = (href, text, shown = "–") => {
    if (!href) return el("td", shown);
    const td = el("td"), a = el("a", text);
    a.href = href;
    td.append(a);
    return td;
  };
  for (const f of failures) {
    const tr = el("tr");
    tr.append(el("td", f.player, "name"), el("td", f.game), el("td", f.how),
              link(f.stderr, "stderr", f.stderrText ?? "–"), link(f.replay, "replay"));
    tbody.append(tr);
  }
  if (!failures.length) document.getElementById("no-failures").hidden = false;
}

module.exports = {show};
