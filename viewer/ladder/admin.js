// The admin page (/admin): the admin token is typed into the page and kept
// in this tab's sessionStorage only. With it the page shows the workers and
// the queue (refreshed every few seconds), makes, lists and revokes tokens,
// retires versions, freezes for the finals and recomputes. A token the ladder
// refuses (an author's: 403) gets the refusal and no data.
"use strict";

const {el, textNode} = require("../dom.js");
const api = require("./api.js");
const fmt = require("./format.js");
const shell = require("./shell.js");
const model = require("./admin_model.js");

const TOKEN_KEY = "slotladder.admin-token";
const REFRESH_MS = 5000;
const QUEUE_ROWS = 200;

const adminToken = () => api.stored(TOKEN_KEY);
const byId = (id) => document.getElementById(id);

// A table row; the cells whose index is in `texts` (a Set, or every index
// below a number) are text, aligned left.
function cellRow(cells, texts) {
  const isText = (i) => (typeof texts === "number" ? i < texts : texts.has(i));
  const tr = document.createElement("tr");
  cells.forEach((c, i) => {
    const td = document.createElement("td");
    if (isText(i)) td.className = "text";
    if (c instanceof Node) td.append(c);
    else td.textContent = c === undefined || c === null ? "" : String(c);
    tr.append(td);
  });
  return tr;
}

function botCell(bot, sha) {
  const span = el("span");
  if (bot !== null && bot !== undefined) {
    const a = el("a", bot);
    a.setAttribute("href", fmt.botHref(bot));
    span.append(a, textNode(" "));
  }
  span.append(el("code", fmt.shortVersion(sha), "muted"));
  return span;
}

// The answer of an admin call, or the refusal shown in place of every
// panel (and null) when the ladder refuses this token.
async function adminGet(path) {
  try {
    return await api.getJson(path, adminToken());
  } catch (failure) {
    const refusal = model.refusalText(failure.status);
    if (refusal) {
      refuse(refusal);
      return null;
    }
    throw failure;
  }
}

function refuse(text) {
  byId("panels").hidden = true;
  byId("refused").textContent = text;
  byId("refused").hidden = false;
  document.body.dataset.state = "refused";
}

function drawWorkers(answer) {
  const rows = model.workerRows(answer);
  byId("workers-summary").textContent =
      `${rows.length} worker${rows.length === 1 ? "" : "s"} seen; games per minute over the last ${Math.round(answer.window_seconds / 60)} minutes.`;
  byId("workers").querySelector("tbody").replaceChildren(...rows.map((w) => {
    const tr = cellRow([w.name, fmt.agoText(w.lastSeen, answer.now), w.quiet ? "quiet" : "working", w.games,
                        fmt.fixed(w.perMinute, 1)], 3);
    if (w.quiet) tr.className = "muted";
    return tr;
  }));
}

function drawQueue(answer) {
  const matches = answer.matches || [];
  byId("queue-summary").textContent = model.queueSummary(answer.counts) +
      (matches.length > QUEUE_ROWS ? ` · the first ${QUEUE_ROWS} shown` : "");
  byId("queue").querySelector("tbody").replaceChildren(...matches.slice(0, QUEUE_ROWS).map((m) =>
      cellRow([`#${m.match}`, m.kind, m.state, botCell(m.bot_a, m.seat_a), botCell(m.bot_b, m.seat_b), m.worker ?? "",
               m.state === "leased" ? model.untilText(m.lease_deadline, answer.now) : "", m.attempts], 6)));
}

function drawVersions(board) {
  const body = byId("versions").querySelector("tbody");
  body.replaceChildren(...(board.versions || []).map((v) => {
    const retire = el("button", "retire");
    retire.type = "button";
    retire.addEventListener("click", () => act(`retire ${v.bot} ${fmt.shortVersion(v.version)}`,
                                               () => api.post(`/api/versions/${v.version}/retire`, {}, adminToken()),
                                               () => `retired ${v.bot} ${fmt.shortVersion(v.version)}`));
    return cellRow([v.rank, botCell(v.bot, v.version), v.author, fmt.ratingText(v.rating, v.rd), v.games, retire], new Set([1, 2]));
  }));
  byId("versions-summary").textContent = `${(board.versions || []).length} active versions, best first.`;
}

// The token whose revoke button was pressed once: a second press revokes
// it. Kept across the page's refreshes, which draw the table again.
let revoking = null;

function drawTokens(answer) {
  const rows = model.tokenRows(answer);
  byId("tokens-summary").textContent = model.tokensSummary(rows);
  byId("tokens").querySelector("tbody").replaceChildren(...rows.map((t) => {
    let action = "";
    if (!t.revoked) {
      action = el("button", revoking === t.id ? "sure? revoke" : "revoke", revoking === t.id ? "danger" : "");
      action.type = "button";
      action.dataset.token = t.id;
      action.addEventListener("click", () => {
        if (revoking !== t.id) {
          revoking = t.id;
          drawTokens(answer);
          return;
        }
        revoking = null;
        act(`revoke ${t.role} token ${t.name}`, () => api.post(`/api/admin/tokens/${t.id}/revoke`, {}, adminToken()),
            () => `revoked the ${t.role} token of ${t.name} (${t.shortId})`);
      });
    }
    const tr = cellRow([t.name, t.role, el("code", t.shortId), fmt.timeText(t.created).slice(0, 16),
                        t.lastUsed === null || t.lastUsed === undefined ? "not since the server started" : fmt.agoText(t.lastUsed, answer.now),
                        t.revoked ? "revoked" : "in use", action], 6);
    tr.dataset.token = t.id;
    if (t.revoked) tr.className = "muted";
    return tr;
  }));
}

function drawFinals(finals) {
  byId("finals-state").textContent = finals.frozen
    ? `Frozen for the finals: ${(finals.versions || []).length} finalists, ${finals.matches_left} matches left.`
    : "Not frozen: submissions are open.";
  byId("unfreeze").hidden = !finals.frozen;
}

// Runs an admin action and says how it went in #outcome.
async function act(what, call, done) {
  const outcome = byId("outcome");
  outcome.textContent = `${what}…`;
  outcome.className = "status";
  try {
    const answer = await call();
    outcome.textContent = done(answer);
    outcome.className = "ok-box";
    await refresh();
  } catch (failure) {
    outcome.textContent = `${what}: ${failure.message}`;
    outcome.className = "problem";
  }
}

async function refresh() {
  if (!adminToken()) {
    byId("panels").hidden = true;
    document.body.dataset.state = "no-token";
    return;
  }
  try {
    const workers = await adminGet("/api/admin/workers");
    if (!workers) return;
    const queue = await adminGet("/api/admin/queue");
    if (!queue) return;
    const tokens = await adminGet("/api/admin/tokens");
    if (!tokens) return;
    const [board, finals] = await Promise.all([api.getJson("/api/leaderboard", adminToken()),
                                              api.getJson("/api/finals", adminToken())]);
    byId("refused").hidden = true;
    byId("panels").hidden = false;
    drawWorkers(workers);
    drawQueue(queue);
    drawTokens(tokens);
    drawVersions(board);
    drawFinals(finals);
    shell.clearProblem();
    document.body.dataset.state = "ready";
  } catch (failure) {
    shell.problem(failure);
    document.body.dataset.state = "error";
  }
}

function setupForms() {
  const input = byId("admin-token");
  input.value = adminToken();
  byId("token-form").addEventListener("submit", (event) => {
    event.preventDefault();
    api.store(TOKEN_KEY, input.value.trim());
    refresh();
  });
  byId("forget").addEventListener("click", () => {
    api.store(TOKEN_KEY, "");
    input.value = "";
    byId("refused").hidden = true;
    refresh();
  });
  byId("new-token").addEventListener("submit", (event) => {
    event.preventDefault();
    const role = byId("new-role").value, name = byId("new-name").value.trim();
    act(`make a ${role} token for ${name}`, () => api.post("/api/admin/tokens", {role, name}, adminToken()), (answer) => {
      const made = byId("made-token");
      made.replaceChildren(textNode(`${answer.role} token for ${answer.name} (shown once): `), el("code", answer.token));
      made.hidden = false;
      return `made a ${answer.role} token for ${answer.name}`;
    });
  });
  byId("freeze").addEventListener("submit", async (event) => {
    event.preventDefault();
    const count = byId("freeze-count").value, pairs = Number(byId("freeze-pairs").value);
    act("freeze for the finals", async () => {
      const versions = model.finalists(await api.getJson("/api/leaderboard", adminToken()), count);
      return api.post("/api/admin/freeze", {versions, pairs}, adminToken());
    }, (answer) => `frozen: ${answer.versions.length} finalists, ${answer.pairs} matches per pairing`);
  });
  byId("unfreeze").addEventListener("click", () =>
    act("unfreeze", () => api.post("/api/admin/unfreeze", {}, adminToken()), () => "unfrozen: submissions are open"));
  byId("recompute").addEventListener("click", () =>
    act("recompute", () => api.post("/api/admin/recompute", {}, adminToken()),
        (answer) => `recomputed ${answer.versions.length} versions from the match log`));
  byId("refit").addEventListener("click", () =>
    act("refit", () => api.post("/api/admin/refit", {}, adminToken()), () => "Bradley–Terry refitted"));
}

function show() {
  shell.start(refresh);
  setupForms();
  setInterval(refresh, REFRESH_MS);
  return refresh();
}

module.exports = {show};
