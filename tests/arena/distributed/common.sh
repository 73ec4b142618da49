# Sourced by the tests of the distributed recipes, with the slotarena to test,
# the example players' folder and the scripted players' folder as $1 to $3.
# Gives a scratch folder ($work, removed at the end with whatever the test
# registered in `on_exit`), a small tournament plan, the reference verdicts of
# that plan played locally, and `same_games` to compare a run with them.
set -euo pipefail
arena="$(realpath "$1")"
examples="$(realpath "$2")"
scripted="$(realpath "$3")"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
export SLOTARENA="$arena"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

exit_steps=()
on_exit() { exit_steps+=("$1"); }
run_exit_steps() {
  local i
  for ((i = ${#exit_steps[@]} - 1; i >= 0; i--)); do eval "${exit_steps[i]}" || true; done
  rm -rf "$work"
}
work=$(mktemp -d /tmp/arena-recipe-XXXXXX)
chmod 755 "$work"
trap run_exit_steps EXIT

# A port nobody listens on now, on the loopback address.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Short, deterministic games of every kind of ending: winner beats idle on
# slots in about 484 turns, crash loses by invalid output at once (so every
# run plays without the players' check games).
cat >"$work/players.json" <<JSON
[{"name": "winner", "cmd": "$examples/winner"},
 {"name": "idle", "cmd": "$examples/idle"},
 {"name": "crash", "cmd": "$scripted/crash.sh"}]
JSON
plan_words=(tournament "$work/players.json" --pairs 2 --seed 11)
games=12

# The plan in folder $1.
make_plan() { (cd "$work" && "$arena" plan "${plan_words[@]}" --out "$1" >/dev/null); }

# What decides a game, one line per game in game order.
verdicts() {
  python3 - "$1" <<'PY'
import json, pathlib, sys
for line in sorted(pathlib.Path(sys.argv[1], "results.jsonl").read_text().splitlines(),
                   key=lambda l: json.loads(l)["game"]):
    r = json.loads(line)
    print(r["game"], r["pair"], r["seat0"], r["seat1"], r["seed"], r["status"], r["verdict"], sep="\t")
PY
}

# The same plan played by `tournament` in one process: the reference.
(cd "$work" && "$arena" "${plan_words[@]}" -j 2 --out local --no-player-check >/dev/null 2>&1) || fail "the local run failed"
verdicts "$work/local" >"$work/local.verdicts"
[ "$(wc -l <"$work/local.verdicts")" -eq "$games" ] || fail "the local run did not play all $games games"

# Folder $1 after its merge holds exactly the local run's games and verdicts,
# and its report is the local run's.
same_games() {
  local dir="$1"
  verdicts "$dir" >"$work/got.verdicts"
  diff "$work/local.verdicts" "$work/got.verdicts" >&2 || fail "$dir: games or verdicts differ from the local run"
  diff <("$arena" report "$work/local") <("$arena" report "$dir") >&2 || fail "$dir: its report differs from the local run's"
  echo "$dir: the same $games games and verdicts as the local run"
}
