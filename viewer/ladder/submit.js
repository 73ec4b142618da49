// Submitting a version: the upload with its bot name, run command and the
// author's token (kept in this tab's sessionStorage only, never sent
// anywhere but the ladder's own API). The page then follows the version
// through its check game and shows the outcome: active, or rejected with
// the end of its standard error (as text).
"use strict";

const {el} = require("../dom.js");
const api = require("./api.js");
const fmt = require("./format.js");
const shell = require("./shell.js");

const AUTHOR_KEY = "slotladder.author-token";

// What the outcome line says for a version's state.
function stateText(version) {
  switch (version && version.state) {
    case "validating": return "Playing its check game…";
    case "active": return `Accepted: ${version.bot} is on the ladder and plays rated games now.`;
    case "rejected": return `Rejected: ${version.bot} failed its check game. Its standard error ends with:`;
    case "retired": return `${version.bot}'s version is retired.`;
    default: return "The ladder does not know this version.";
  }
}

function show() {
  shell.start(() => {});
  const form = document.getElementById("submit");
  const token = document.getElementById("token");
  const send = document.getElementById("send");
  token.value = api.stored(AUTHOR_KEY);
  let following = 0;

  async function follow(sha, ticket) {
    const state = document.getElementById("outcome-state");
    for (;;) {
      if (ticket !== following) return;
      let version;
      try {
        version = await api.getJson(`/api/versions/${encodeURIComponent(sha)}`);
      } catch (failure) {
        shell.problem(failure);
        return;
      }
      state.textContent = stateText(version);
      state.className = version.state === "rejected" ? "problem" : version.state === "active" ? "ok-box" : "";
      const stderr = document.getElementById("outcome-stderr");
      stderr.hidden = version.state !== "rejected";
      document.getElementById("stderr").textContent = version.stderr || "(nothing)";
      if (version.state !== "validating") {
        await showGames(sha);
        return;
      }
      await new Promise((done) => setTimeout(done, 700));
    }
  }

  async function showGames(sha) {
    const box = document.getElementById("outcome-games");
    try {
      const data = await api.getJson(`/api/games${api.query({version: sha, limit: 10})}`);
      const list = el("ul");
      for (const g of data.games || []) {
        const li = el("li", `game ${g.game}: ${fmt.resultText(g)}${g.failure ? ` (${g.failure})` : ""} `);
        const href = g.replay ? fmt.viewerHref(g.game) : null;
        if (href) {
          const a = el("a", "replay");
          a.href = href;
          li.append(a);
        }
        list.append(li);
      }
      box.replaceChildren(list);
    } catch (failure) {
      shell.problem(failure);
    }
  }

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    shell.clearProblem();
    api.store(AUTHOR_KEY, token.value.trim());
    const body = new FormData();
    body.append("bot", document.getElementById("bot").value.trim());
    body.append("cmd", document.getElementById("cmd").value);
    const file = document.getElementById("file").files[0];
    if (file) body.append("file", file, file.name);
    send.disabled = true;
    document.getElementById("outcome").hidden = true;
    try {
      const answer = await api.post("/api/versions", body, token.value.trim());
      document.getElementById("outcome").hidden = false;
      document.getElementById("outcome-games").replaceChildren(
        el("p", `Version ${answer.version} of ${answer.bot}`, "mono"));
      await follow(answer.version, ++following);
    } catch (failure) {
      shell.problem(failure);
    } finally {
      send.disabled = false;
    }
  });
}

module.exports = {show, stateText};
