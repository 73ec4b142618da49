// Every game, newest first, a page at a time: filtered by a version and by
// outcome (a win, loss or draw from that version's side; a failure, or one
// kind of failure: crash, time-out, start). Each links to its replay in the
// viewer. The filters and the page are kept in the address (#version=...),
// so a filtered view can be linked.
"use strict";

const {el} = require("../dom.js");
const api = require("./api.js");
const fmt = require("./format.js");
const shell = require("./shell.js");

const PAGE = 50;
const OUTCOMES = ["win", "loss", "draw", "failure", "crash", "timeout", "start"];

// The view asked for by the address's fragment: {version, outcome, before}.
function parseView(hash) {
  const params = new URLSearchParams(String(hash || "").replace(/^#/, ""));
  const version = params.get("version") || "";
  const outcome = params.get("outcome") || "";
  const before = Number(params.get("before"));
  return {
    version: /^[0-9a-f]{64}$/.test(version) ? version : "",
    outcome: OUTCOMES.includes(outcome) ? outcome : "",
    before: Number.isSafeInteger(before) && before > 0 ? before : null,
  };
}

function viewHash(view) {
  const params = new URLSearchParams();
  if (view.version) params.set("version", view.version);
  if (view.outcome) params.set("outcome", view.outcome);
  if (view.before) params.set("before", String(view.before));
  const text = params.toString();
  return text ? `#${text}` : "";
}

// What the filter form holds, or why it cannot be asked: a win or loss is
// read from a version's side, so it needs one.
function checkFilters(version, outcome) {
  const v = String(version || "").trim().toLowerCase();
  if (v && !/^[0-9a-f]{64}$/.test(v)) return {problem: "A version is named by its full hash: 64 hex digits."};
  if ((outcome === "win" || outcome === "loss") && !v)
    return {problem: "Won and lost are read from a version's side: give a version too."};
  return {version: v, outcome};
}

// The API's address for a view, one more than a page asked, to know whether
// an older page exists.
function gamesUrl(view) {
  return `/api/games${api.query({version: view.version, outcome: view.outcome, before: view.before, limit: PAGE + 1})}`;
}

// The failure kinds a seat loses by its own fault (the others are how a
// game ends by the rules).
const FAULTS = ["crash", "timeout", "start", "invalid_output"];

function show() {
  const body = document.querySelector("#games tbody");
  const versionInput = document.getElementById("version");
  const outcomeSelect = document.getElementById("outcome");
  const older = document.getElementById("older"), newer = document.getElementById("newer");
  // The ids each earlier page started before, to go back to them.
  let view = parseView(location.hash), trail = [];

  const seat = (game, i) => {
    const td = el("td", null, "name");
    const bot = game[`bot${i}`];
    const a = el("a", bot || fmt.shortVersion(game[`seat${i}`]));
    a.href = bot ? fmt.botHref(bot) : `#version=${encodeURIComponent(game[`seat${i}`])}`;
    a.title = game[`seat${i}`];
    td.append(a);
    return td;
  };

  async function refresh() {
    versionInput.value = view.version;
    outcomeSelect.value = view.outcome;
    let data;
    try {
      data = await api.getJson(gamesUrl(view));
      shell.clearProblem();
    } catch (failure) {
      shell.problem(failure);
      return;
    }
    const games = Array.isArray(data && data.games) ? data.games : [];
    const shown = games.slice(0, PAGE);
    body.replaceChildren(...shown.map((g) => {
      const tr = el("tr");
      tr.dataset.game = g.game;
      const replay = el("td", null, "text");
      const href = g.replay ? fmt.viewerHref(g.game) : null;
      if (href) {
        const a = el("a", "replay");
        a.href = href;
        replay.append(a);
      } else {
        replay.append(el("span", "none kept", "muted"));
      }
      const played = el("td", fmt.timeText(g.played), "text");
      // The game's number opens its replay too: on a phone the replay
      // column is off the screen's edge.
      const number = el("td");
      if (href) {
        const a = el("a", g.game);
        a.href = href;
        a.title = "replay";
        number.append(a);
      } else {
        number.textContent = String(g.game);
      }
      tr.append(number, seat(g, 0), seat(g, 1), el("td", fmt.resultText(g), "text"),
                el("td", g.failure || "", FAULTS.includes(g.failure) ? "text outcome-failure" : "text"), played, replay);
      return tr;
    }));
    const what = [view.version ? `of version ${fmt.shortVersion(view.version)}` : "", view.outcome ? `with outcome ${view.outcome}` : ""]
      .filter(Boolean).join(" ");
    shell.summary("games-summary", shown.length
      ? `Games ${what || "of every version"}, newest first: ${shown.length} shown, from game ${shown[0].game} to ${shown[shown.length - 1].game}.`
      : `No game ${what} yet.`);
    older.disabled = games.length <= PAGE;
    older.dataset.before = shown.length ? shown[shown.length - 1].game : "";
    newer.disabled = !view.before;
    document.getElementById("page-info").textContent = view.before ? `before game ${view.before}` : "newest";
  }

  function go(next, {keepTrail = false} = {}) {
    if (!keepTrail) trail = [];
    view = next;
    const hash = viewHash(view);
    if (location.hash !== hash) history.replaceState(null, "", hash || location.pathname);
    refresh();
  }

  older.addEventListener("click", () => {
    trail.push(view.before);
    go({...view, before: Number(older.dataset.before)}, {keepTrail: true});
  });
  newer.addEventListener("click", () => go({...view, before: trail.pop() ?? null}, {keepTrail: true}));
  document.getElementById("filters").addEventListener("submit", (event) => {
    event.preventDefault();
    const checked = checkFilters(versionInput.value, outcomeSelect.value);
    if (checked.problem) {
      shell.problem(new Error(checked.problem));
      return;
    }
    go({version: checked.version, outcome: checked.outcome, before: null});
  });
  window.addEventListener("hashchange", () => go(parseView(location.hash)));
  // The active versions as suggestions for the version box, by bot name.
  api.getJson("/api/leaderboard").then((data) => {
    const options = (data && Array.isArray(data.versions) ? data.versions : []).map((v) => {
      const option = el("option");
      option.value = v.version;
      option.label = `${v.bot} (${v.author})`;
      return option;
    });
    document.getElementById("version-list").replaceChildren(...options);
  }, () => {});
  shell.start(refresh);
  refresh();
}

module.exports = {show, parseView, viewHash, checkFilters, gamesUrl};
