// The leaderboard: active versions best first, sortable by any column and
// filtered by author, kept live (live.js). Every name comes from authors and
// goes in as text (dom.js).
"use strict";

const {el} = require("../dom.js");
const api = require("./api.js");
const fmt = require("./format.js");
const {follow} = require("./live.js");
const shell = require("./shell.js");

// The rows to show: filtered by author, then sorted by `key`. The rank
// stays the ladder's (by rating), whatever the order shown.
function boardRows(versions, {key = "rank", descending = false, author = ""} = {}) {
  return fmt.sortRows(fmt.filterRows(versions, "author", author), key, descending);
}

// The table's text alternative: what it holds and who leads.
function boardSummary(versions, shown, author) {
  if (!versions.length) return "No version is active yet: submit one, and it plays once it passes its check game.";
  const best = versions[0];
  const lead = `${best.bot} (${fmt.shortVersion(best.version)}, by ${best.author}) leads at ${fmt.ratingText(best.rating, best.rd)}`;
  const filter = author ? `, ${shown.length} by authors matching “${author}”` : "";
  return `${versions.length} active versions ranked by Glicko-2 rating${filter}. ${lead}.`;
}

// The rows drawn at once (more than a tall screen shows), and per slice after.
const FIRST_ROWS = 60, SLICE_ROWS = 250;

function show() {
  const state = {versions: [], key: "rank", descending: false, author: "", games: new Map(), at: 0};
  const body = document.querySelector("#board tbody");
  const status = document.getElementById("status");
  let mode = "";

  // Rows are drawn a screenful first and the rest in slices, each on a
  // task of its own: a board of a thousand versions shows its top at once,
  // and a redraw started meanwhile (a result, a sort) drops the slices left.
  let pass = 0;
  function render() {
    const rows = boardRows(state.versions, state);
    const now = Date.now() / 1000;
    const row = (v) => {
      const tr = el("tr");
      tr.dataset.version = v.version;
      const bot = el("td", null, "name");
      const link = el("a", v.bot);
      link.href = fmt.botHref(v.bot);
      bot.append(link);
      if (v.provisional) bot.append(el("span", "provisional", "provisional"));
      const version = el("td", fmt.shortVersion(v.version), "text mono");
      version.title = v.version;
      const last = el("td", fmt.agoText(v.last_game, now), "text");
      last.title = fmt.timeText(v.last_game);
      tr.append(el("td", v.rank), bot, version, el("td", v.author, "text"), el("td", fmt.ratingText(v.rating, v.rd)),
                el("td", v.games), last, el("td", fmt.btText(v.bt, v.bt_low, v.bt_high)));
      const before = state.games.get(v.version);
      if (before !== undefined && before !== v.games) tr.classList.add("fresh");
      return tr;
    };
    const ticket = ++pass;
    body.replaceChildren(...rows.slice(0, FIRST_ROWS).map(row));
    let done = FIRST_ROWS;
    const more = () => {
      if (ticket !== pass || done >= rows.length) return;
      body.append(...rows.slice(done, done + SLICE_ROWS).map(row));
      done += SLICE_ROWS;
      setTimeout(more, 0);
    };
    setTimeout(more, 0);
    shell.summary("board-summary", boardSummary(state.versions, rows, state.author));
    for (const th of document.querySelectorAll("#board th"))
      if (th.dataset.key === state.key) th.setAttribute("aria-sort", state.descending ? "descending" : "ascending");
      else th.removeAttribute("aria-sort");
  }

  function showStatus() {
    status.textContent = `${state.versions.length} versions · updated ${fmt.timeText(state.at)} UTC` +
      (mode === "events" ? " · live" : mode === "polling" ? " · refreshed every few seconds" : "");
  }

  async function refresh() {
    try {
      const data = await api.getJson("/api/leaderboard");
      shell.clearProblem();
      const before = new Map(state.versions.map((v) => [v.version, v.games]));
      state.versions = Array.isArray(data && data.versions) ? data.versions : [];
      state.games = before;
      state.at = Date.now() / 1000;
      render();
      showStatus();
    } catch (failure) {
      shell.problem(failure);
    }
  }

  const data = shell.start(refresh);
  for (const th of document.querySelectorAll("#board th")) {
    th.querySelector("button").addEventListener("click", () => {
      const key = th.dataset.key;
      // A column's first click puts its best first: high numbers, text A to Z.
      const firstDescending = !["rank", "bot", "version", "author"].includes(key);
      state.descending = state.key === key ? !state.descending : firstDescending;
      state.key = key;
      state.games = new Map();
      render();
    });
  }
  document.getElementById("author").addEventListener("input", (event) => {
    state.author = event.target.value;
    state.games = new Map();
    render();
  });
  // "3 min ago" grows old on a quiet ladder: drawn again twice a minute.
  setInterval(() => {
    state.games = new Map();
    render();
  }, 30000);
  follow(refresh, {
    useEvents: !data.private,
    onMode: (m) => {
      mode = m;
      showStatus();
    },
  }).run();
}

module.exports = {show, boardRows, boardSummary};
