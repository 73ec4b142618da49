// The finals: the finalists ranked by a Bradley-Terry fit over the finals'
// games alone, and their cross table, drawn as the arena's report page
// draws them (the same interval bars and cells, from report/model.js).
"use strict";

const {el} = require("../dom.js");
const {intervalBar} = require("../interval_bar.js");
const api = require("./api.js");
const fmt = require("./format.js");
const report = require("../report/model.js");
const shell = require("./shell.js");
const {follow} = require("./live.js");

// The finals' answer as the rows and cells the page shows: each finalist's
// rank, name and rating texts, and "points/games" of row against column.
function finalsView(data) {
  const versions = Array.isArray(data && data.versions) ? data.versions : [];
  const rows = versions.map((v) => ({
    rank: v.rank, bot: v.bot ?? fmt.shortVersion(v.version), version: v.version, author: v.author ?? "",
    rating: report.fixed(v.finals_bt), value: v.finals_bt, low: v.finals_bt_low, high: v.finals_bt_high,
    interval: Number.isFinite(v.finals_bt_low) && Number.isFinite(v.finals_bt_high)
      ? `${report.fixed(v.finals_bt_low)} … ${report.fixed(v.finals_bt_high)}` : "–",
  }));
  const cross = data && data.cross ? data.cross : {versions: [], points: [], games: []};
  const names = new Map(versions.map((v) => [v.version, v.bot ?? fmt.shortVersion(v.version)]));
  const cells = report.crossCells({report: {cross: {points: cross.points || [], games: cross.games || []}}});
  return {rows, cells, order: (cross.versions || []).map((sha) => ({version: sha, name: names.get(sha) ?? fmt.shortVersion(sha)}))};
}

function show() {
  async function refresh() {
    let data;
    try {
      data = await api.getJson("/api/finals");
      shell.clearProblem();
    } catch (failure) {
      shell.problem(failure);
      return;
    }
    const view = finalsView(data);
    document.getElementById("status").textContent = data.frozen
      ? `Frozen for the finals: ${data.pairs} ${data.pairs === 1 ? "pair" : "pairs"} of games between each two finalists, ` +
        `${data.matches_left} ${data.matches_left === 1 ? "match" : "matches"} left to play.`
      : "The ladder is not frozen for finals.";
    // Before any finals there is nothing to tabulate: the note says so.
    for (const box of document.querySelectorAll(".table-box")) box.hidden = !view.rows.length;
    const BAR_W = 200, BAR_H = 14;
    const scale = report.barScale(view.rows, BAR_W);
    document.querySelector("#ranking tbody").replaceChildren(...view.rows.map((row) => {
      const tr = el("tr");
      const version = el("td", fmt.shortVersion(row.version), "text mono");
      version.title = row.version;
      // The interval is in the cell before, as text.
      const bar = intervalBar(row, scale, BAR_W, BAR_H);
      bar.setAttribute("aria-hidden", "true");
      const cell = el("td");
      cell.append(bar);
      tr.append(el("td", row.rank), el("td", row.bot, "name"), version, el("td", row.author, "text"), el("td", row.rating),
                el("td", row.interval), cell);
      return tr;
    }));
    shell.summary("ranking-summary", view.rows.length
      ? `${view.rows.length} finalists ranked by a Bradley–Terry fit over the finals' games alone; ${view.rows[0].bot} leads.`
      : "No finals yet: an admin freezes the ladder for them.");
    const head = el("tr");
    head.append(el("th", ""));
    view.order.forEach((v) => head.append(el("th", v.name, "name")));
    document.querySelector("#cross thead").replaceChildren(head);
    document.querySelector("#cross tbody").replaceChildren(...view.cells.map((row, i) => {
      const tr = el("tr");
      tr.append(el("th", view.order[i] ? view.order[i].name : "", "name"));
      row.forEach((text, j) => tr.append(el("td", i === j ? "·" : text, i === j ? "self" : undefined)));
      return tr;
    }));
    shell.summary("cross-summary", view.order.length
      ? `Each cell: the points the row's version scored against the column's, out of the games they played.`
      : "");
  }

  const data = shell.start(refresh);
  follow(refresh, {useEvents: !data.private, pollMs: 5000}).run();
}

module.exports = {show, finalsView};
