// The admin page's logic, without the page: the workers' and the queue's
// rows from /api/admin/workers and /api/admin/queue, what a refused token
// means, and the finalists a freeze names. admin.js makes the elements.
"use strict";

// A worker is quiet when it has not called for this long (its heartbeats
// come every quarter of a lease).
const QUIET_SECONDS = 120;

// Seconds from `now` to `then` as "in 42 s", "in 3 min", or "42 s late".
function untilText(then, now) {
  if (typeof then !== "number" || !Number.isFinite(then)) return "–";
  const s = Math.round(then - now);
  const span = (x) => (x < 120 ? `${x} s` : `${Math.round(x / 60)} min`);
  return s >= 0 ? `in ${span(s)}` : `${span(-s)} late`;
}

// Workers most recently seen first, with their pace and whether they have
// gone quiet.
function workerRows(answer) {
  const now = answer.now;
  return (answer.workers || [])
    .map((w) => ({name: String(w.name), lastSeen: w.last_seen, ago: Math.max(0, now - w.last_seen), games: w.games,
                  perMinute: w.games_per_minute, quiet: now - w.last_seen > QUIET_SECONDS}))
    .sort((a, b) => a.ago - b.ago || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

// "3 queued (2 rated, 1 validation) · 1 leased (1 rated)" from the queue's
// counts by state and kind.
function queueSummary(counts) {
  const part = (state) => {
    const kinds = Object.entries((counts || {})[state] || {}).filter(([, n]) => n > 0).sort();
    const total = kinds.reduce((sum, [, n]) => sum + n, 0);
    return total ? `${total} ${state} (${kinds.map(([k, n]) => `${n} ${k}`).join(", ")})` : `0 ${state}`;
  };
  return `${part("queued")} · ${part("leased")}`;
}

// What a refused admin call means to the person holding the token.
function refusalText(status) {
  if (status === 403) return "This token is not an admin token: the ladder refuses it the admin's data (403).";
  if (status === 401) return "The ladder does not know this token, or it was revoked (401).";
  return null;
}

// The first `count` versions of the leaderboard: the finalists a freeze
// names.
function finalists(board, count) {
  const n = Math.max(2, Math.floor(Number(count) || 0));
  return (board.versions || []).slice(0, n).map((v) => v.version);
}

// The tokens as listed (newest first), those in use before the revoked,
// and the list in words: "3 tokens: 1 admin, 2 author · 1 revoked".
function tokenRows(answer) {
  return (answer.tokens || [])
    .map((t) => ({id: String(t.id), shortId: String(t.id).slice(0, 10), name: String(t.name), role: String(t.role),
                  created: t.created, lastUsed: t.last_used, revoked: t.revoked === true}))
    .sort((a, b) => Number(a.revoked) - Number(b.revoked));
}

function tokensSummary(rows) {
  const live = rows.filter((t) => !t.revoked);
  const roles = {};
  for (const t of live) roles[t.role] = (roles[t.role] || 0) + 1;
  const byRole = Object.entries(roles).sort().map(([role, n]) => `${n} ${role}`).join(", ");
  const revoked = rows.length - live.length;
  return `${live.length} token${live.length === 1 ? "" : "s"} in use${byRole ? `: ${byRole}` : ""}` +
         (revoked ? ` · ${revoked} revoked` : "") + ". Only a token's id is shown: the ladder keeps no token itself.";
}

module.exports = {QUIET_SECONDS, untilText, workerRows, queueSummary, refusalText, finalists, tokenRows, tokensSummary};
