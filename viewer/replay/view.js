// The page around the replay logic: two grids of slots, the move list, the
// controls and the tooltip. All text from the replay reaches the DOM as text
// (dom.js), never as markup.
"use strict";

const {SLOTS, CELLS, LIFE_LEVELS, QuickViewDisagrees, openReplay, parseReplay, replayReader, cellOf, moveText,
       lifeLevel, parseHash, hashOf} = require("./model.js");
const {el, textNode} = require("../dom.js");

// Shows the replay of the page's data block in the page. Returns how it
// opened: firstView "quick" or "whole" (see openReplay; "whole" too when the
// quick view disagreed with a line it showed first), and `whole`, a promise
// kept once every line is read and checked and that reading serves the page.
function show() {
  const $ = (id) => document.getElementById(id);
  const ROW = 20;  // px, as in the style sheet
  const PLAY_ICON = "M4 2v12l10-6z";
  const PAUSE_ICON = "M3 2h4v12H3zM9 2h4v12H9z";

  const dataBlock = $("replay-data");
  const text = dataBlock.textContent;
  // The text is held here; dropping the block halves the page's memory.
  dataBlock.remove();
  // A long replay in slotarena's form is shown at once from the stretch in
  // view, and read whole in slices meanwhile; then that reading, with every
  // line checked, takes over (see readWhole below).
  const opened = openReplay(text);
  let quick = opened.quick;
  let replay = opened.replay;
  let cursor = null;  // made at the end, where the quick view may disagree with a line (see guarded)
  let moveCount = replay.length;
  let wholeTaken;
  const whole = new Promise((resolve) => (wholeTaken = resolve));
  if (!quick) wholeTaken();

  // --- header, legend, problems ---
  const header = replay.header || {};
  const players = Array.isArray(header.players) ? header.players : [];
  const commands = Array.isArray(header.commands) ? header.commands : [];
  for (const side of [0, 1]) $(`name-${side}`).textContent = String(players[side] ?? `player ${side}`);
  document.title = `${$("name-0").textContent} vs ${$("name-1").textContent} · slotduel replay`;
  function renderInfo() {
    const info = [];
    for (const key of ["game", "pair", "seed"]) if (header[key] !== undefined) info.push(`${key} ${header[key]}`);
    if (commands.length === 2) info.push(`${commands[0]}  vs  ${commands[1]}`);
    info.push(`${moveCount} moves`);
    $("game-info").textContent = info.join(" · ");
  }
  renderInfo();

  const legend = $("legend");
  LIFE_LEVELS.forEach((level, i) => {
    const li = legend.appendChild(document.createElement("li"));
    li.appendChild(document.createElement("i")).className = `l${i}`;
    li.appendChild(document.createTextNode(level.name));
  });
  const movedKey = legend.appendChild(document.createElement("li"));
  movedKey.appendChild(document.createElement("i")).className = "moved-key";
  movedKey.appendChild(document.createTextNode("changed by the last move"));

  function renderProblems() {
    if (replay.problems.length === 0) return;
    const box = $("problems");
    box.hidden = false;
    const n = replay.problems.length;
    box.querySelector("summary").textContent = `${n} problem${n === 1 ? "" : "s"} reading this replay`;
    const list = box.querySelector("ol");
    list.replaceChildren(...replay.problems.slice(0, 200).map((p) => el("li", p.text)));
  }
  renderProblems();

  // --- grids ---
  const cells = [];
  for (const side of [0, 1]) {
    const grid = $(`grid-${side}`);
    for (let slot = 0; slot < SLOTS; slot++) {
      const div = grid.appendChild(document.createElement("div"));
      div.dataset.cell = cellOf(side, slot);
      cells.push(div);
    }
  }
  const shownV = new Int32Array(CELLS).fill(-2);
  let moved = [];
  let hovered = -1;

  function renderGrids() {
    for (const c of moved) cells[c].classList.remove("moved");
    for (let c = 0; c < CELLS; c++) {
      const v = cursor.vit[c];
      if (v === shownV[c]) continue;
      shownV[c] = v;
      cells[c].className = `l${lifeLevel(v)}`;
      cells[c].dataset.v = v;
    }
    moved = replay.cellsChangedBy(cursor.pos);
    for (const c of moved) cells[c].classList.add("moved");
    for (const side of [0, 1]) $(`live-${side}`).textContent = `${cursor.live(side)} live slots`;
  }

  // --- tooltip ---
  const tip = $("tip");
  function vitalityWord(v) {
    return v < 0 ? "zombie" : v === 0 ? "dead" : "alive";
  }
  function renderTip() {
    if (hovered < 0) return;
    const v = cursor.vit[hovered];
    tip.replaceChildren(el("b", `player ${hovered >> 8} · slot ${hovered & 255}`), el("br"),
                        textNode(`vitality ${v} (${vitalityWord(v)})`), el("code", cursor.field[hovered]));
  }
  for (const side of [0, 1]) {
    const grid = $(`grid-${side}`);
    grid.addEventListener("mouseover", (ev) => {
      if (ev.target.dataset.cell === undefined) return;
      hovered = Number(ev.target.dataset.cell);
      tip.hidden = false;
      renderTip();
    });
    grid.addEventListener("mousemove", (ev) => {
      tip.style.left = `${Math.min(ev.clientX + 14, window.innerWidth - tip.offsetWidth - 4)}px`;
      tip.style.top = `${Math.min(ev.clientY + 14, window.innerHeight - tip.offsetHeight - 4)}px`;
    });
    grid.addEventListener("mouseleave", () => {
      hovered = -1;
      tip.hidden = true;
    });
  }

  // --- move list: only the rows in view exist ---
  const list = $("moves");
  $("moves-spacer").style.height = `${(moveCount + 1) * ROW}px`;
  const rows = [];

  // The row's elements for position pos.
  function rowParts(pos) {
    if (pos === 0) return [el("span", "0", "t"), textNode("start: every slot 10000, field I")];
    const m = replay.move(pos - 1);
    const zombies = m.z ? m.z.length : 0;
    const parts = [el("span", m.t, "t"), el("span", `P${m.p}`, `side${m.p}`), textNode(` ${moveText(m.m)}`)];
    if (typeof m.ms === "number") parts.push(textNode(" "), el("span", `${m.ms} ms`, "ms"));
    if (zombies > 0 || m.ze) {
      parts.push(textNode(" "), el("span", `zombies: ${zombies} change${zombies === 1 ? "" : "s"}` +
                                           `${m.ze ? `, ${m.ze.join(", ")}` : ""}`, "z"));
    }
    if (m.e !== undefined) parts.push(textNode(" "), el("span", m.e, "err"));
    return parts;
  }

  function renderList() {
    const first = Math.floor(list.scrollTop / ROW);
    const visible = Math.ceil(list.clientHeight / ROW) + 1;
    while (rows.length < visible) {
      const row = list.appendChild(document.createElement("div"));
      row.className = "row";
      rows.push(row);
    }
    rows.forEach((row, i) => {
      const pos = first + i;
      if (pos > moveCount) {
        row.hidden = true;
        return;
      }
      row.hidden = false;
      if (row.dataset.pos !== String(pos)) {
        row.dataset.pos = pos;
        row.style.top = `${pos * ROW}px`;
        row.replaceChildren(...rowParts(pos));
        row.title = row.textContent;  // the whole row where it is cut short
      }
      row.classList.toggle("current", pos === cursor.pos);
    });
  }

  function keepCurrentRowInView() {
    const top = cursor.pos * ROW;
    if (top < list.scrollTop || top + ROW > list.scrollTop + list.clientHeight) {
      list.scrollTop = top - list.clientHeight / 2;
    }
  }

  list.addEventListener("scroll", () => guarded(renderList));
  list.addEventListener("click", (ev) => {
    const row = ev.target.closest(".row");
    if (row) go(Number(row.dataset.pos), {fromList: true});
  });

  // --- position, verdict ---
  function renderPosition() {
    const pos = cursor.pos;
    const t = pos === 0 ? 0 : replay.turn[pos - 1];
    $("position").textContent = pos === 0 ? `start · ${moveCount} moves`
                                          : `turn ${t} · player ${replay.player[pos - 1]} moved · move ${pos} of ${moveCount}`;
    $("turn").placeholder = t;
    const verdict = $("verdict");
    verdict.hidden = pos !== moveCount;
    if (verdict.hidden) {
      verdict.textContent = "";
    } else if (replay.end) {
      verdict.className = "";
      verdict.textContent = replay.end.verdict;
    } else {
      verdict.className = "cut";
      verdict.textContent = `The replay was cut short${pos > 0 ? ` after turn ${t}` : ""}: the game has no verdict.`;
    }
  }

  function render(fromList) {
    renderGrids();
    renderTip();
    renderPosition();
    if (!fromList) keepCurrentRowInView();
    renderList();
  }

  // --- moving around ---
  let playing = false;
  let lastFrame = 0;
  let owed = 0;

  function remember() {
    try {
      history.replaceState(null, "", hashOf(replay, cursor.pos));
    } catch (e) {
      // Some browsers refuse it for file: pages; the hash is only a convenience.
    }
  }

  // fromList: the user picked a row, which is in view already; whilePlaying:
  // a step of the player, which must not stop it.
  function go(pos, {fromList = false, whilePlaying = false} = {}) {
    guarded(() => {
      if (!whilePlaying) setPlaying(false);
      cursor.seek(pos);
      render(fromList);
      if (!playing) remember();
    });
  }

  function frame(now) {
    if (!playing) return;
    owed += ((now - lastFrame) * Number($("speed").value)) / 1000;
    lastFrame = now;
    const steps = Math.floor(owed);
    owed -= steps;
    if (steps > 0) go(cursor.pos + steps, {whilePlaying: true});
    if (cursor.pos >= moveCount) setPlaying(false);
    else requestAnimationFrame(frame);
  }

  function setPlaying(on) {
    if (on === playing) return;
    playing = on;
    $("play").querySelector("path").setAttribute("d", on ? PAUSE_ICON : PLAY_ICON);
    if (on) {
      if (cursor.pos >= moveCount) go(0, {whilePlaying: true});
      lastFrame = performance.now();
      owed = 0;
      requestAnimationFrame(frame);
    } else {
      remember();
    }
  }

  $("first").onclick = () => go(0);
  $("back").onclick = () => go(cursor.pos - 1);
  $("forward").onclick = () => go(cursor.pos + 1);
  $("last").onclick = () => go(moveCount);
  $("play").onclick = () => setPlaying(!playing);
  $("jump").onsubmit = (ev) => {
    ev.preventDefault();
    const n = parseInt($("turn").value, 10);
    if (Number.isFinite(n)) go(replay.positionAfterTurn(n));
  };
  document.addEventListener("keydown", (ev) => {
    if (ev.target.closest("input, select") || ev.ctrlKey || ev.metaKey || ev.altKey) return;
    const keys = {
      ArrowRight: () => go(cursor.pos + 1),
      ArrowLeft: () => go(cursor.pos - 1),
      Home: () => go(0),
      End: () => go(moveCount),
      " ": () => setPlaying(!playing),
    };
    if (!keys[ev.key]) return;
    ev.preventDefault();
    // A focused button would take the space as a click of its own on key-up.
    if (ev.target.tagName === "BUTTON") ev.target.blur();
    keys[ev.key]();
  });

  function openHash() {
    const at = parseHash(location.hash);
    if (at) go(replay.positionAfterMove(at.turn, at.player));
  }
  window.addEventListener("hashchange", openHash);

  // The whole reading in the quick view's place, at the same position.
  function takeWhole(reading) {
    const pos = cursor ? cursor.pos : 0;
    quick = false;
    replay = reading;
    moveCount = replay.length;
    cursor = replay.cursor();
    cursor.seek(pos);
    $("moves-spacer").style.height = `${(moveCount + 1) * ROW}px`;
    for (const row of rows) row.dataset.pos = "";
    renderInfo();
    renderProblems();
    render(true);
    wholeTaken();
  }

  // Does `action`, which may read lines of the replay. Where the quick view
  // reaches a line that the whole reading takes otherwise, it throws before
  // anything of that line is shown: the page then reads the replay whole at
  // once, and does the action on that reading.
  function guarded(action) {
    try {
      action();
    } catch (err) {
      if (!(err instanceof QuickViewDisagrees) || !quick) throw err;
      takeWhole(parseReplay(text));
      action();
    }
  }

  // The whole reading, a slice of lines per task so that the page stays
  // responsive; its Replay then serves the page at the same position.
  function readWhole() {
    const reader = replayReader(text);
    // A page that read the replay whole at once meanwhile (see guarded) is
    // not quick any more, and stops this reading.
    const slice = () => {
      const until = performance.now() + 12;
      while (quick && performance.now() < until) {
        if (reader.step(2000)) continue;
        takeWhole(reader.result());
        return;
      }
      if (quick) setTimeout(slice, 0);
    };
    setTimeout(slice, 0);
  }

  guarded(() => {
    cursor = cursor || replay.cursor();
    render(false);
    openHash();
  });
  if (quick) readWhole();
  return {firstView: quick ? "quick" : "whole", whole};
}

module.exports = {show};
