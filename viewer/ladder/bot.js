// A bot's page (/bots/NAME): reads GET /api/bots/NAME and draws its
// versions with their rating charts, its head-to-head table, its recent
// games and its failures, and keeps them live (live.js: drawn again after
// the ladder's changes, at most every few seconds, keeping what the reader
// opened). Every name, command and standard error from the ladder goes in
// as text (dom.js).
"use strict";

const {el, textNode} = require("../dom.js");
const api = require("./api.js");
const fmt = require("./format.js");
const shell = require("./shell.js");
const {follow} = require("./live.js");
const chart = require("./chart.js");
const model = require("./bot_model.js");

const SVG = "http://www.w3.org/2000/svg";
const CHART_H = 220, LEFT = 44, BOTTOM = 22, TOP = 8, RIGHT = 10;
// The chart is drawn at the width it is shown at (within bounds), so that
// its labels keep their size on a phone.
const chartWidth = () => Math.max(300, Math.min(760, (document.getElementById("versions").clientWidth || 640) - 26));
const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

function svgEl(tag, attrs) {
  const e = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, String(v));
  return e;
}

const when = (seconds) => fmt.timeText(seconds).slice(0, 16);

function link(text, href) {
  const a = el("a", text);
  a.setAttribute("href", href);
  return a;
}

// Columns of text (left-aligned) come first in every table of this page;
// numbers after them.
const NUMBER_HEADINGS = new Set(["games", "rating", "± 2 RD", "won", "drawn", "lost", "score"]);
const textColumns = (headings) => headings.findIndex((h) => NUMBER_HEADINGS.has(h)) === -1 ? headings.length
                                                                                             : headings.findIndex((h) => NUMBER_HEADINGS.has(h));

function row(cells, texts) {
  const tr = document.createElement("tr");
  for (const c of cells) {
    const td = document.createElement("td");
    if (tr.children.length < texts) td.className = "text";
    if (c instanceof Node) td.append(c);
    else td.textContent = c === undefined || c === null ? "" : String(c);
    tr.append(td);
  }
  return tr;
}

function table(headings, rows, caption) {
  const t = el("table", null, "data");
  if (caption) t.append(el("caption", caption));
  const head = document.createElement("thead");
  const tr = document.createElement("tr");
  headings.forEach((h, i) => tr.append(el("th", h, i < textColumns(headings) ? "text" : "")));
  head.append(tr);
  const body = document.createElement("tbody");
  for (const r of rows) body.append(row(r, textColumns(headings)));
  t.append(head, body);
  const wrap = el("div", null, "table-box");
  wrap.append(t);
  return wrap;
}

// The rating chart: the ±2 RD band, the rating's line, ticks; its text
// alternative is the summary under it (aria-describedby) and the table.
function historyChart(points, summaryId) {
  const CHART_W = chartWidth();
  const w = CHART_W - LEFT - RIGHT, h = CHART_H - TOP - BOTTOM;
  const shown = chart.thin(points, w);
  const scale = chart.historyScale(shown, w, h);
  const svg = svgEl("svg", {class: "history", viewBox: `0 0 ${CHART_W} ${CHART_H}`, role: "img",
                            "aria-label": "rating against rated games played, with a band of two rating deviations",
                            "aria-describedby": summaryId, preserveAspectRatio: "xMidYMid meet"});
  const g = svgEl("g", {transform: `translate(${LEFT},${TOP})`});
  for (const v of scale.yTicks) {
    g.append(svgEl("line", {class: "grid", x1: 0, x2: w, y1: scale.y(v), y2: scale.y(v)}));
    const t = svgEl("text", {x: -4, y: scale.y(v) + 4, "text-anchor": "end"});
    t.textContent = String(v);
    g.append(t);
  }
  for (const v of scale.xTicks) {
    const t = svgEl("text", {x: scale.x(v), y: h + 16, "text-anchor": "middle"});
    t.textContent = String(v);
    g.append(t);
  }
  g.append(svgEl("line", {class: "axis", x1: 0, x2: w, y1: h, y2: h}));
  g.append(svgEl("line", {class: "axis", x1: 0, x2: 0, y1: 0, y2: h}));
  g.append(svgEl("polygon", {class: "band", points: chart.bandPoints(shown, scale).join(" ")}));
  if (shown.length > 1) g.append(svgEl("polyline", {class: "line", points: chart.linePoints(shown, scale).join(" ")}));
  const last = shown[shown.length - 1];
  g.append(svgEl("circle", {class: "point", cx: scale.x(last.games), cy: scale.y(last.rating), r: 3}));
  svg.append(g);
  return svg;
}

// A bot's data is read again at most this often while the ladder is busy.
const REFRESH_GAP_MS = 2000;

// A <details> whose content is made when it is first opened: long tables
// that most readers never open cost the page nothing until then. `key`
// names it across redraws, which open again what the reader had open.
function lazyDetails(title, make, key) {
  const details = el("details");
  details.dataset.key = key;
  details.append(el("summary", title));
  details.addEventListener("toggle", () => {
    if (details.open && details.children.length === 1) details.append(make());
  });
  return details;
}

function versionCard(v, index) {
  const card = el("article", null, "version");
  const title = el("h3");
  title.append(el("code", model.short(v.version)), textNode(" "), el("span", v.state, `state ${v.state}`));
  if (v.provisional && v.state === "active") title.append(el("span", "provisional", "provisional"));
  card.append(title);
  const facts = el("p", null, "facts");
  const parts = [];
  if (v.history.length) parts.push(`rating ${fmt.ratingText(v.rating, v.rd)}`);
  parts.push(`${v.games} rated games`);
  if (Number.isFinite(v.bt)) parts.push(`Bradley–Terry ${fmt.btText(v.bt, v.bt_low, v.bt_high)}`);
  parts.push(`submitted ${when(v.created)} UTC`);
  facts.textContent = parts.join(" · ");
  card.append(facts);
  const cmd = el("p", null, "cmd");
  cmd.append(textNode("run command: "), el("code", v.cmd));
  card.append(cmd);
  if (v.state === "rejected") {
    card.append(el("p", "Rejected by its validation game. Its standard error:"));
    card.append(el("pre", v.stderr || "(it wrote nothing)", "stderr"));
  }
  if (v.history.length) {
    const summaryId = `summary-${index}`;
    card.append(historyChart(v.history, summaryId));
    const summary = el("p", model.historySummary(v.history), "summary");
    summary.id = summaryId;
    card.append(summary);
    card.append(lazyDetails("rating history as a table", () =>
        table(["games", "rating", "± 2 RD"], model.historyRows(v.history, 50).map((r) => [r.games, r.rating, r.band])),
                            `history-${v.version}`));
  }
  return card;
}

function headToHeadSection(rows) {
  const entries = model.headToHead(rows);
  const section = document.getElementById("head-to-head");
  if (!entries.length) {
    section.append(el("p", "No game against another bot yet."));
    return;
  }
  const t = model.totals(entries);
  section.append(el("p", `${plural(t.games, "game", "games")} against ${plural(entries.length, "bot", "bots")}: ${t.wins} won, ${t.draws} drawn, ` +
                         `${t.losses} lost (${t.score}).`, "summary"));
  section.append(table(["opponent", "games", "won", "drawn", "lost", "score"],
                       entries.map((e) => [link(e.opponent, fmt.botHref(e.opponent)), e.games, e.wins,
                                           e.draws, e.losses, e.score])));
  section.append(lazyDetails("by version", () => {
    const pairings = [];
    for (const e of entries)
      for (const p of e.pairings)
        pairings.push([p.version, `${e.opponent} ${p.opponent}`, p.wins, p.draws, p.losses,
                       model.scoreText(p.wins, p.draws, p.losses)]);
    return table(["version", "opponent", "won", "drawn", "lost", "score"], pairings);
  }, "by-version"));
}

function opponentCell(r) {
  if (r.opponent === "(validation)") return el("span", "validation", "muted");
  const span = el("span");
  span.append(link(r.opponent, fmt.botHref(r.opponent)), textNode(" "),
              el("code", r.opponentVersion, "muted"));
  return span;
}

function gameCell(game, viewer) {
  return viewer ? link(`#${game}`, viewer) : `#${game}`;
}

function replayCell(viewer) {
  return viewer ? link("replay", viewer) : el("span", "no replay", "muted");
}

function gamesSection(games, mine) {
  const section = document.getElementById("recent");
  if (!games.length) {
    section.append(el("p", "No game yet."));
    return;
  }
  const rows = games.map((g) => model.gameRow(g, mine));
  // What a reader looks for first comes first: on a phone the table's right
  // part is past the screen's edge, and the game's number opens its replay.
  section.append(table(["game", "result", "opponent", "ended by", "played (UTC)", "version", ""],
                       rows.map((r) => [gameCell(r.game, r.viewer),
                                        el("span", r.outcome || "check", r.outcome ? `outcome-${r.outcome}` : "muted"),
                                        opponentCell(r), r.failure || r.verdict, when(r.played), el("code", r.version),
                                        replayCell(r.viewer)])));
}

function failuresSection(failures, mine) {
  const section = document.getElementById("failures");
  if (!failures.length) {
    section.append(el("p", "No failure: none of its games was lost by a crash, a time-out, a start or invalid output."));
    return;
  }
  const rows = failures.map((f) => {
    const r = model.gameRow(f, mine);
    let stderr;
    if (typeof f.stderr === "string") {
      stderr = el("details");
      stderr.dataset.key = `stderr-${f.game}`;
      stderr.append(el("summary", "standard error"), el("pre", f.stderr || "(it wrote nothing)", "stderr"));
    } else {
      stderr = el("span", "not sent by its worker", "muted");
    }
    return [gameCell(f.game, f.viewer), el("span", f.kind, "outcome-failure"), stderr, el("code", model.short(f.version)),
            opponentCell(r), when(f.played), replayCell(f.viewer)];
  });
  section.append(table(["game", "lost by", "stderr", "version", "opponent", "played (UTC)", ""], rows));
}

// The status line: the bot's facts, and how the page follows the ladder.
const status = {facts: "", mode: ""};
function showStatus() {
  document.getElementById("status").textContent = status.facts +
      (status.mode === "events" ? " · live" : status.mode === "polling" ? " · refreshed every few seconds" : "");
}

function draw(data) {
  const open = new Set([...document.querySelectorAll("main details[open]")].map((d) => d.dataset.key));
  document.title = `${data.bot} · slotladder`;
  document.getElementById("title").textContent = data.bot;
  const live = data.versions.filter((v) => v.state === "active").length;
  status.facts = `by ${data.author} · ${data.versions.length} version${data.versions.length === 1 ? "" : "s"}, ${live} active`;
  showStatus();
  const mine = new Set(data.versions.map((v) => v.version));
  // Newest version first.
  document.getElementById("versions").replaceChildren(...[...data.versions].reverse().map(versionCard));
  for (const id of ["head-to-head", "recent", "failures"]) document.getElementById(id).replaceChildren();
  headToHeadSection(data.head_to_head);
  gamesSection(data.recent, mine);
  failuresSection(data.failures, mine);
  for (const details of document.querySelectorAll("main details"))
    if (open.has(details.dataset.key)) details.open = true;
}

// The bot's name from the page's path, /bots/NAME.
function botName() {
  return decodeURIComponent(location.pathname.replace(/^\/bots\//, ""));
}

// Draws the bot's data, and again when it changed; the body's data-state
// says "ready" once it is drawn (or "error" once the failure is shown), and
// data-ready-ms when it was first, for the tests and the page bench.
function show() {
  const name = botName();
  document.getElementById("title").textContent = name;
  const body = document.body;
  let drawn = "";
  async function refresh() {
    try {
      const data = await api.getJson(`/api/bots/${encodeURIComponent(name)}`);
      // Most changes on a busy ladder are other bots' results.
      const text = JSON.stringify(data);
      if (text !== drawn) draw(data);
      drawn = text;
      shell.clearProblem();
      body.dataset.state = "ready";
    } catch (failure) {
      shell.problem(failure);
      body.dataset.state = "error";
    }
    if (!body.dataset.readyMs) body.dataset.readyMs = Math.round(performance.now());
  }
  const data = shell.start(refresh);
  return follow(refresh, {useEvents: !data.private, minGapMs: REFRESH_GAP_MS, pollMs: 3000,
                          onMode: (m) => {
                            status.mode = m;
                            showStatus();
                          }}).run();
}

module.exports = {show};
