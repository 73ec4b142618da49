// A bot's page: its versions. (A first version of the page; its charts and
// head-to-head table come with their own JSON.)
"use strict";

const {el} = require("../dom.js");
const api = require("./api.js");
const fmt = require("./format.js");
const shell = require("./shell.js");

function show() {
  const name = decodeURIComponent(location.pathname.replace(/^\/bots\//, ""));
  document.getElementById("title").textContent = name;
  document.title = `${name} · slotladder`;
  async function refresh() {
    try {
      const data = await api.getJson("/api/leaderboard");
      shell.clearProblem();
      const mine = (data.versions || []).filter((v) => v.bot === name);
      document.querySelector("#versions tbody").replaceChildren(...mine.map((v) => {
        const tr = el("tr");
        tr.append(el("td", fmt.shortVersion(v.version), "text mono"), el("td", "active", "text"),
                  el("td", fmt.ratingText(v.rating, v.rd)), el("td", v.games), el("td", fmt.agoText(v.last_game, Date.now() / 1000), "text"));
        return tr;
      }));
      shell.summary("versions-summary", `${mine.length} active versions of ${name}.`);
    } catch (failure) {
      shell.problem(failure);
    }
  }
  shell.start(refresh);
  refresh();
}

module.exports = {show};
