#!/usr/bin/env bash
# The GNU parallel recipes of the README, on this machine (`:`) and two ssh
# aliases, worker1 and worker2, that reach an sshd of this test's own on the
# loopback address: the plan shared out game by game with play-one over a
# shared folder, then shard by shard with --basefile and --return; each is
# merged and must give the local run's games and verdicts.
#   parallel_test.sh SLOTARENA EXAMPLE_PLAYERS SCRIPTED_PLAYERS
source "$(dirname "$0")/common.sh"
source "$repo/tests/support/ssh_loopback.sh"

# Every job of a joblog ended with status 0, and the jobs ran on all three
# hosts (so the ssh path was really taken).
check_joblog() {
  python3 - "$1" "$2" <<'PY' || fail "$1: $(cat "$1")"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert len(rows) == int(sys.argv[2]), f"{len(rows)} jobs, not {sys.argv[2]}"
assert all(r["Exitval"] == "0" for r in rows), "a job failed"
assert {r["Host"] for r in rows} == {":", "worker1", "worker2"}, "not every host ran a job"
PY
}

# Recipe 1: a folder every host sees, one game per job.
started=$SECONDS
make_plan "$work/shared"
jq -r .game "$work/shared/plan.jsonl" |
  parallel --ssh "$ssh_cmd" --slf "$work/hosts" --joblog "$work/shared.joblog" \
    "$arena" play-one "$work/shared" {} --no-player-check >"$work/shared.out" 2>&1
check_joblog "$work/shared.joblog" "$games"
[ "$(ls "$work/shared"/results-*.jsonl | wc -l)" -eq "$games" ] || fail "play-one did not write one file per process"
"$arena" merge "$work/shared" >/dev/null
same_games "$work/shared"
echo "shared folder, play-one: $((SECONDS - started)) s"

# Recipe 2: each host gets arena.json and sends back its shard's results and
# its players' standard error. The remote hosts work in a folder under their
# login folder; here both are this machine, so it is removed at the end.
started=$SECONDS
name="slotarena-recipe-$$"
on_exit "rm -rf $HOME/$name"
mkdir "$work/returned"
make_plan "$work/returned/$name"
shards=3
(cd "$work/returned" && seq 0 $((shards - 1)) |
  parallel --ssh "$ssh_cmd" --slf "$work/hosts" --joblog "$work/returned.joblog" \
    --basefile "$name/arena.json" --return "$name/results-shard-{}-of-$shards.jsonl" --return "$name/stderr" \
    --cleanup "$arena" run "$name" --shard "{}/$shards" -j 1 --no-player-check >"$work/returned.out" 2>&1)
check_joblog "$work/returned.joblog" "$shards"
"$arena" merge "$work/returned/$name" >/dev/null
same_games "$work/returned/$name"
echo "--basefile and --return, run --shard: $((SECONDS - started)) s"
