// Writes format-valid replays of made-up games: random moves whose changes,
// zombie phases, board lines and end line agree with each other, though not
// with the rules. For the viewer's tests and its load-time bench:
//   node synthetic_replay.js TURNS [SEED] > replay.jsonl
"use strict";

const FIELDS = ["I", "zero", "1", "2", "K(I)", "S(K(inc))(get)", "attack(zero)(zero)", "help(1)(2)",
                "S(S(K(attack))(get))(succ)", "zombie(zero)", "dbl(dbl(succ(zero)))", "K(S(get)(I))"];
const CARDS = ["I", "zero", "succ", "dbl", "get", "put", "S", "K", "inc", "dec", "attack", "help", "copy",
               "revive", "zombie"];

function randomSource(seed) {
  let a = seed >>> 0;
  return (n) => {
    // mulberry32
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) % n);
  };
}

// Returns the replay's lines (without line feeds). `end` false leaves the end
// line out, as in a game that was interrupted.
function syntheticReplay(turns, seed = 1, {end = true} = {}) {
  const rnd = randomSource(seed);
  const vit = [new Array(256).fill(10000), new Array(256).fill(10000)];
  const field = [new Array(256).fill("I"), new Array(256).fill("I")];
  const lines = [JSON.stringify({format: "slotduel-replay", version: 1, game: 1, pair: 1, seed,
                                 players: ["synthetic a", "synthetic b"], commands: ["./a", "./b"]})];
  const set = (list, side, slot, v, f) => {
    vit[side][slot] = v;
    if (f === undefined) {
      list.push([side, slot, v]);
    } else {
      field[side][slot] = f;
      list.push([side, slot, v, f]);
    }
  };
  for (let t = 1; t <= turns; t++) {
    for (const p of [0, 1]) {
      const o = {t, p, m: [1 + rnd(2), CARDS[rnd(CARDS.length)], rnd(256)], ms: rnd(2000) / 1000};
      const own = o.m[2];
      // A zombie phase now and then, sometimes on the slot the move changes too.
      if (rnd(50) === 0) {
        o.z = [];
        const z = rnd(2) ? own : rnd(256);
        set(o.z, p, z, 0, "I");
        const healed = rnd(256);
        set(o.z, 1 - p, healed, Math.min(65535, vit[1 - p][healed] + rnd(3000)));
        if (rnd(2)) o.ze = ["Native.Error"];
      }
      o.c = [];
      set(o.c, p, own, vit[p][own], FIELDS[rnd(FIELDS.length)]);
      const kind = rnd(10);
      const target = rnd(256);
      if (kind < 5) {
        set(o.c, 1 - p, target, Math.max(0, vit[1 - p][target] - rnd(4000)));
      } else if (kind < 7) {
        set(o.c, p, target === own ? (own + 1) % 256 : target, 1 + rnd(40000));
      } else if (kind === 7 && vit[1 - p][target] <= 0) {
        set(o.c, 1 - p, target, -1, FIELDS[rnd(FIELDS.length)]);
      } else if (kind === 8) {
        o.e = "Native.Error";
      }
      if (o.c.length === 0) delete o.c;
      lines.push(JSON.stringify(o));
    }
    if (t % 1000 === 0) lines.push(JSON.stringify({board: t, v: vit, f: field}));
  }
  if (end) {
    const live = vit.map((side) => side.filter((v) => v > 0).length);
    const verdict = live[0] === live[1] ? `!! draw by ${live[0]}:${live[1]} after turn ${turns}`
                    : `!! player ${live[0] > live[1] ? 0 : 1} wins by ${live[0]}:${live[1]} after turn ${turns}`;
    const status = live[0] === live[1] ? 1 : live[0] > live[1] ? 2 : 5;
    lines.push(JSON.stringify({end: {verdict, status, turn: turns, slots: live}}));
  }
  return lines;
}

if (typeof module !== "undefined") module.exports = {syntheticReplay};

if (require.main === module) {
  const turns = Number(process.argv[2] || 100000);
  const seed = Number(process.argv[3] || 1);
  process.stdout.write(syntheticReplay(turns, seed).join("\n") + "\n");
}
