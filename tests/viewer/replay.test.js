// The viewer's logic against replays whose boards are known: the scripted
// fixture (checked move by move against slotduel's own slot listings) and
// synthetic games checked against a plain replay of their change lists.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const v = require("../../viewer/replay/model.js");
const {syntheticReplay} = require("./synthetic_replay.js");

const FIXTURES = path.join(__dirname, "..", "fixtures", "replays");
const scriptedText = fs.readFileSync(path.join(FIXTURES, "scripted.jsonl"), "utf8");

// The board after `pos` moves, straight from the lines: every change in
// order, board lines overriding. Deliberately shares no code with the viewer.
function referenceBoard(text, pos) {
  const vit = new Array(512).fill(10000);
  const field = new Array(512).fill("I");
  let moves = 0;
  for (const line of text.split("\n")) {
    if (line === "") continue;
    const o = JSON.parse(line);
    if (o.board !== undefined && moves <= pos) {
      o.v.flat().forEach((x, i) => (vit[i] = x));
      o.f.flat().forEach((x, i) => (field[i] = x));
    }
    if (o.t === undefined) continue;
    if (moves === pos) break;
    for (const c of [...(o.z || []), ...(o.c || [])]) {
      vit[c[0] * 256 + c[1]] = c[2];
      if (c.length === 4) field[c[0] * 256 + c[1]] = c[3];
    }
    moves++;
  }
  return {vit, field};
}

function boardOf(cursor) {
  return {vit: Array.from(cursor.vit), field: cursor.field.slice()};
}

function slot(cursor, side, n) {
  const cell = v.cellOf(side, n);
  return [cursor.vit[cell], cursor.field[cell]];
}

test("the scripted game's boards are the ones slotduel listed", () => {
  const replay = v.parseReplay(scriptedText);
  assert.deepEqual(replay.problems, []);
  assert.equal(replay.length, 20);
  assert.deepEqual(replay.header.players, ["builder", "counter"]);
  const c = new v.Cursor(replay);
  c.seek(replay.positionAfterTurn(4));
  assert.deepEqual(slot(c, 0, 0), [10000, "I"]);
  assert.deepEqual(slot(c, 1, 0), [10001, "I"]);
  assert.deepEqual(slot(c, 1, 5), [10000, "K(I)"]);
  assert.deepEqual(slot(c, 1, 253), [9999, "I"]);
  c.seek(replay.positionAfterTurn(7));
  assert.deepEqual(slot(c, 0, 0), [10000, "help(zero)(zero)"]);
  c.seek(replay.length);
  assert.deepEqual(slot(c, 0, 0), [10001, "I"]);
  assert.deepEqual(slot(c, 0, 3), [10000, "I"]);
  assert.deepEqual(slot(c, 0, 253), [9999, "I"]);
  assert.deepEqual(slot(c, 1, 253), [9999, "I"]);
  const untouched = boardOf(c).vit.filter((x, i) => ![0, 253, 256, 509].includes(i));
  assert.ok(untouched.every((x) => x === 10000));
  assert.equal(replay.end.verdict, "!! player 1 loses by invalid output at turn 10");
  assert.equal(replay.cutShort, false);
  assert.deepEqual(replay.move(19), {t: 10, p: 1, m: null, ms: 0.051, e: 'Failure("please specify 1 or 2")'});
});

test("every position of the scripted game matches its lines", () => {
  const replay = v.parseReplay(scriptedText);
  const c = new v.Cursor(replay);
  for (let pos = 0; pos <= replay.length; pos++) {
    c.seek(pos);
    assert.deepEqual(boardOf(c), referenceBoard(scriptedText, pos), `position ${pos}`);
  }
});

test("a step forward and a step back return the same board", () => {
  const text = syntheticReplay(1500, 7).join("\n") + "\n";
  const replay = v.parseReplay(text);
  const c = new v.Cursor(replay);
  const seen = [boardOf(c)];
  while (c.forward()) if (c.pos % 97 === 0 || c.pos > replay.length - 3) seen[c.pos] = boardOf(c);
  assert.equal(c.forward(), false);
  while (c.pos > 0) {
    if (seen[c.pos]) assert.deepEqual(boardOf(c), seen[c.pos], `position ${c.pos}`);
    assert.ok(c.back());
  }
  assert.deepEqual(boardOf(c), seen[0]);
  assert.equal(c.back(), false);
});

test("a slot changed by both the zombie phase and the move steps back to its value before both", () => {
  const text = [
    '{"format":"slotduel-replay","version":1,"players":["a","b"]}',
    '{"t":1,"p":0,"m":[1,"inc",4],"ms":0,"c":[[0,4,20,"x"]]}',
    '{"t":1,"p":1,"m":[1,"I",4],"ms":0,"z":[[0,4,0,"I"]],"c":[[0,4,7,"y"]]}',
  ].join("\n");
  const c = new v.Cursor(v.parseReplay(text));
  c.seek(2);
  assert.deepEqual(slot(c, 0, 4), [7, "y"]);
  c.back();
  assert.deepEqual(slot(c, 0, 4), [20, "x"]);
});

test("a jump to turn N gives the board of stepping there, from anywhere", () => {
  const text = syntheticReplay(3500, 3).join("\n") + "\n";
  const replay = v.parseReplay(text);
  assert.deepEqual(replay.problems, []);
  const stepper = new v.Cursor(replay);
  const jumper = new v.Cursor(replay);
  for (const turn of [3141, 1000, 999, 1, 3500, 2000, 0, 2500, 1001, 3499]) {
    const pos = replay.positionAfterTurn(turn);
    while (stepper.pos < pos) stepper.forward();
    while (stepper.pos > pos) stepper.back();
    jumper.seek(pos);
    assert.equal(jumper.pos, pos);
    assert.deepEqual(boardOf(jumper), boardOf(stepper), `turn ${turn}`);
    assert.deepEqual(boardOf(jumper), referenceBoard(text, pos), `turn ${turn}`);
  }
});

test("keyframes come from the board lines, at the position after player 1's move", () => {
  const lines = syntheticReplay(3200, 5);
  const replay = v.parseReplay(lines.join("\n"));
  assert.deepEqual(replay.keyframes.map((k) => k.pos), [0, 2000, 4000, 6000]);
  const board = JSON.parse(lines.find((l) => l.startsWith('{"board":2000')));
  assert.deepEqual(Array.from(replay.keyframes[2].vit), board.v.flat());
  assert.deepEqual(replay.keyframes[2].field, board.f.flat());
});

test("a board line that disagrees with the moves is reported and wins, for steps and jumps alike", () => {
  const lines = syntheticReplay(1200, 9);
  const at = lines.findIndex((l) => l.startsWith('{"board":1000'));
  const board = JSON.parse(lines[at]);
  board.v[1][17] = 4242;
  lines[at] = JSON.stringify(board);
  const replay = v.parseReplay(lines.join("\n"));
  assert.equal(replay.problems.length, 1);
  assert.match(replay.problems[0].text, new RegExp(`^line ${at + 1}: board 1000 differs .* at 1 slot\\(s\\), first at player 1 slot 17`));
  const stepped = new v.Cursor(replay);
  while (stepped.pos < 2000) stepped.forward();
  assert.equal(stepped.vit[v.cellOf(1, 17)], 4242);
  const jumped = new v.Cursor(replay);
  jumped.seek(2400);
  jumped.seek(2000);
  assert.deepEqual(boardOf(jumped), boardOf(stepped));
  stepped.back();
  stepped.forward();
  assert.equal(stepped.vit[v.cellOf(1, 17)], 4242);
});

test("a replay cut short has no end and keeps every move it has", () => {
  const lines = scriptedText.trimEnd().split("\n");
  const cut = v.parseReplay(lines.slice(0, -1).join("\n") + "\n");
  assert.equal(cut.cutShort, true);
  assert.equal(cut.length, 20);
  assert.deepEqual(cut.problems, []);
  // Cut in the middle of writing a line.
  const torn = v.parseReplay(lines.slice(0, 8).join("\n") + "\n" + lines[8].slice(0, 25));
  assert.equal(torn.cutShort, true);
  assert.equal(torn.length, 7);
  assert.deepEqual(torn.problems.map((p) => p.text),
                   ["line 9: the last line is incomplete: the replay was cut short while it was written"]);
});

test("malformed lines are reported with their line and reason, and reading goes on", () => {
  const header = '{"format":"slotduel-replay","version":1,"players":["a","b"]}';
  const good = '{"t":1,"p":0,"m":[1,"inc",0],"ms":0.1,"c":[[0,0,10001]]}';
  const cases = [
    ["not JSON", "{\"t\":1,", /^line 2: not JSON/],
    ["not an object", "[1,2]", /^line 2: not a JSON object$/],
    ["unknown kind of line", '{"x":1}', /^line 2: neither a move, a board nor an end line$/],
    ["turn out of range", '{"t":0,"p":0,"m":null,"ms":1}', /^line 2: a move line, but its turn "t" is not a number/],
    ["player", '{"t":1,"p":2,"m":null,"ms":1}', /its player "p" is not 0 or 1/],
    ["move", '{"t":1,"p":0,"m":[3,"inc",0],"ms":1}', /its move "m" is neither null nor \[kind, card, slot\]/],
    ["slot out of range", '{"t":1,"p":0,"m":null,"ms":1,"c":[[0,256,1]]}', /its changes "c" are not a list/],
    ["vitality out of range", '{"t":1,"p":0,"m":null,"ms":1,"z":[[0,1,-2]]}', /its zombie changes "z" are not/],
    ["field not text", '{"t":1,"p":0,"m":null,"ms":1,"c":[[0,1,5,7]]}', /its changes "c" are not a list/],
    ["board shape", '{"board":1000,"v":[[1]],"f":[[],[]]}', /^line 2: a board line, but its vitalities "v"/],
    ["end without verdict", '{"end":{"status":3}}', /^line 2: an end line, but its "verdict" is not a text; skipped$/],
  ];
  for (const [name, bad, message] of cases) {
    const replay = v.parseReplay([header, bad, good].join("\n"));
    assert.equal(replay.problems.length, 1, name);
    assert.match(replay.problems[0].text, message, name);
    assert.equal(replay.length, 1, `${name}: the good line after it is read`);
  }
});

test("the header, the order of moves and the end are checked", () => {
  const move = (t, p) => `{"t":${t},"p":${p},"m":null,"ms":0}`;
  const texts = (lines) => v.parseReplay(lines.join("\n")).problems.map((p) => p.text);
  assert.deepEqual(texts(['{"format":"other","version":1}']), ['line 1: the format is not "slotduel-replay"']);
  assert.deepEqual(texts(['{"format":"slotduel-replay","version":2}']), ["line 1: version 2 is not 1"]);
  assert.match(texts([move(1, 0)])[0], /^line 1: the first line is not the header/);
  const header = '{"format":"slotduel-replay","version":1}';
  assert.deepEqual(texts([header, move(1, 0), move(2, 0)]),
                   ["line 3: turn 2 player 0 follows turn 1 player 0: moves are missing"]);
  assert.deepEqual(texts([header, move(1, 0), move(1, 0)]),
                   ["line 3: turn 1 player 0 comes after turn 1 player 0; skipped"]);
  const end = '{"end":{"verdict":"!! draw by 256:256 after turn 1","status":1,"turn":1,"slots":[256,256]}}';
  assert.deepEqual(texts([header, move(1, 0), move(1, 1), end, move(2, 0)]), ["line 5: comes after the end line"]);
  assert.deepEqual(texts([header, end.replace("[256,256]", "[256,0]")]),
                   ["line 2: the end counts 256:0 live slots, the moves leave 256:256"]);
  assert.deepEqual(texts([""]), ["the replay is empty"]);
});

test("turns map to positions and back through the URL hash", () => {
  const replay = v.parseReplay(scriptedText);
  assert.equal(replay.positionAfterTurn(0), 0);
  assert.equal(replay.positionAfterTurn(3), 6);
  assert.equal(replay.positionAfterTurn(99999), 20);
  assert.equal(replay.positionAfterMove(3, 0), 5);
  assert.deepEqual(v.parseHash("#turn=3141"), {turn: 3141, player: 1});
  assert.deepEqual(v.parseHash("#turn=12&player=0"), {turn: 12, player: 0});
  for (const bad of ["", "#", "#turn=", "#turn=-1", "#turn=1x", "#move=3"]) assert.equal(v.parseHash(bad), null, bad);
  for (let pos = 0; pos <= replay.length; pos++) {
    const at = v.parseHash(v.hashOf(replay, pos));
    assert.equal(replay.positionAfterMove(at.turn, at.player), pos, `position ${pos}`);
  }
});

test("text from the replay is escaped for HTML", () => {
  const cases = [
    ["</script><!--", "&lt;/script&gt;&lt;!--"],
    ['a & "b" \'c\'', "a &amp; &quot;b&quot; &#39;c&#39;"],
    ["S(K(inc))(get)", "S(K(inc))(get)"],
    ["\u2028", "\u2028"],
  ];
  for (const [raw, html] of cases) assert.equal(v.escapeHtml(raw), html);
});

test("moves read as the card or field applied, and vitalities fall into levels", () => {
  assert.equal(v.moveText([1, "inc", 5]), "inc(#5)");
  assert.equal(v.moveText([2, "zero", 0]), "#0(zero)");
  assert.equal(v.moveText(null), "no move (invalid output)");
  const levels = [[-1, "zombie"], [0, "dead"], [1, "1–999"], [999, "1–999"], [1000, "1000–4999"],
                  [9999, "5000–9999"], [10000, "10000–19999"], [65535, "20000–65535"]];
  for (const [vitality, name] of levels) assert.equal(v.LIFE_LEVELS[v.lifeLevel(vitality)].name, name);
});

test("the quick first view of a long replay agrees with the whole reading, wherever it goes", () => {
  const text = syntheticReplay(5000, 7).join("\n") + "\n";
  const quick = v.QuickReplay.from(text, 0);
  assert.ok(quick, "a replay as slotarena writes it takes the quick path");
  const whole = v.parseReplay(text);
  assert.equal(whole.problems.length, 0);
  assert.equal(quick.length, whole.length);
  assert.deepEqual(quick.turn, whole.turn);
  assert.deepEqual(quick.player, whole.player);
  assert.deepEqual(quick.end, whole.end);
  assert.deepEqual(quick.move(4321), whole.move(4321));
  const a = new v.QuickCursor(quick);
  const b = new v.Cursor(whole);
  // Jumps to both sides of board lines, steps across them both ways, the ends.
  const targets = [0, 1999, 2000, 2001, 1999, 9999, 10000, whole.length, 4000, 3999, 4001, 0, 6543, 12, 8000];
  for (let k = 0; k < 40; k++) targets.push((k * 7919) % (whole.length + 1));
  for (const t of targets) {
    a.seek(t);
    b.seek(t);
    assert.equal(a.pos, t);
    assert.deepEqual(boardOf(a), boardOf(b), `at ${t}`);
    assert.deepEqual(quick.cellsChangedBy(t), whole.cellsChangedBy(t), `changes at ${t}`);
  }
  a.seek(1995);
  b.seek(1995);
  for (let k = 0; k < 10; k++) assert.deepEqual(boardOf((a.forward(), a)), boardOf((b.forward(), b)));
  for (let k = 0; k < 10; k++) assert.deepEqual(boardOf((a.back(), a)), boardOf((b.back(), b)));
  for (const n of [0, 1, 999, 1000, 2500]) {
    assert.equal(quick.positionAfterTurn(n), whole.positionAfterTurn(n));
    assert.equal(quick.positionAfterMove(n, 0), whole.positionAfterMove(n, 0));
  }
});

test("a replay not as slotarena writes it is read whole, as before", () => {
  const lines = syntheticReplay(300, 3);
  const cases = {
    "a missing move": lines.filter((_, i) => i !== 40),
    "a line cut short": [...lines.slice(0, -1), lines.at(-1).slice(0, 10)],
    "no header": lines.slice(1),
    "a line after the end": [...lines, lines[5]],
    "a board line out of place": [...lines.slice(0, 3), lines.find((l) => l.startsWith('{"board"')), ...lines.slice(3)],
  };
  for (const [name, ls] of Object.entries(cases)) {
    const text = ls.join("\n") + (name === "a line cut short" ? "" : "\n");
    assert.equal(v.QuickReplay.from(text, 0), null, name);
  }
  assert.equal(v.QuickReplay.from(lines.join("\n") + "\n"), null, "short replays are read whole at once");
});

test("reading a slice at a time gives the whole reading", () => {
  const text = syntheticReplay(700, 5).join("\n") + "\n";
  const reader = v.replayReader(text);
  let slices = 0;
  while (reader.step(97)) slices++;
  assert.ok(slices > 10);
  const stepwise = reader.result();
  const whole = v.parseReplay(text);
  assert.equal(stepwise.length, whole.length);
  assert.deepEqual(stepwise.problems, whole.problems);
  const a = new v.Cursor(stepwise);
  const b = new v.Cursor(whole);
  for (const t of [0, 500, whole.length, 3]) {
    a.seek(t);
    b.seek(t);
    assert.deepEqual(boardOf(a), boardOf(b));
  }
});

test("in the quick view too, a board line that disagrees with the moves wins", () => {
  const lines = syntheticReplay(3000, 11);
  const at = lines.findIndex((l) => l.startsWith('{"board":2000,'));
  const board = JSON.parse(lines[at]);
  board.v[1][17] = board.v[1][17] === 0 ? 5 : 0;
  lines[at] = JSON.stringify(board);
  const text = lines.join("\n") + "\n";
  const quick = v.QuickReplay.from(text, 0);
  const whole = v.parseReplay(text);
  assert.equal(whole.problems.length, 1);
  const a = new v.QuickCursor(quick);
  const b = new v.Cursor(whole);
  for (const t of [3999, 4000, 4001, 3998, 4000]) {
    a.seek(t);
    b.seek(t);
    assert.deepEqual(boardOf(a), boardOf(b), `at ${t}`);
  }
});

test("the quick view shows no line that the whole reading takes otherwise", () => {
  const lines = syntheticReplay(2500, 13);
  const boardAt = lines.findIndex((l) => l.startsWith('{"board":2000,'));
  const withKey = (line, key) => line.replace(/}$/, `,${key}}`);
  // [name, line index, new line, the position the quick view reads it at]
  const cases = [
    ["a repeated turn in the first move line", 1, withKey(lines[1], '"t":"<img src=x onerror=alert(1)>"'), 1],
    ["a repeated player", 2, withKey(lines[2], '"p":"0\\"><img src=x onerror=alert(1)>"'), 2],
    ["a repeated key that makes it a header", 3, withKey(lines[3], '"format":"x"'), 3],
    ["a move line that fails its check", 4, withKey(lines[4], '"m":[9,"x",0]'), 4],
    ["a move line that is no JSON past its start", 5, withKey(lines[5], ""), 5],
    ["a board line of another turn", boardAt, withKey(lines[boardAt], '"board":1999'), 4001],
  ];
  for (const [name, at, line, pos] of cases) {
    const text = lines.map((l, i) => (i === at ? line : l)).join("\n") + "\n";
    const quick = v.QuickReplay.from(text, 0);
    assert.ok(quick, `${name}: its first bytes are as slotarena writes them`);
    const whole = v.parseReplay(text);
    assert.ok(whole.problems.some((p) => p.line === at + 1), `${name}: the whole reading reports it`);
    assert.throws(() => {
      quick.cursor().seek(pos);
      quick.move(pos - 1);
    }, v.QuickViewDisagrees, name);
  }
  const end = lines.length - 1;
  const refused = {
    "a repeated version in the header": [0, withKey(lines[0], '"version":2')],
    "an end line with a repeated end": [end, withKey(lines[end], '"end":{"verdict":"x"}')],
  };
  for (const [name, [at, line]] of Object.entries(refused)) {
    const text = lines.map((l, i) => (i === at ? line : l)).join("\n") + "\n";
    assert.equal(v.QuickReplay.from(text, 0), null, name);
  }
});
