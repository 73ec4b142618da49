#!/usr/bin/env bash
# The README's GNU parallel recipe for ladder workers: one `slotladder
# worker --for` on this machine (`:`) and one on each of two ssh aliases,
# worker1 and worker2, that reach an sshd of this test's own on the loopback
# address (tests/support/ssh_loopback.sh), against a real `slotladder serve
# --workers 0` with the example players submitted. Every worker must end by
# itself with status 0, and the matches they played are each rated once.
#   parallel_test.sh SLOTLADDER EXAMPLE_PLAYERS
source "$(dirname "$0")/common.sh"
source "$repo/tests/support/ssh_loopback.sh"
start_ladder

started=$SECONDS
export SLOTLADDER_TOKEN="$worker"
parallel --nonall --jobs 0 --ssh "$ssh_cmd" --slf "$work/hosts" --env SLOTLADDER_TOKEN --joblog "$work/joblog" --tag \
  "$ladder" worker --server "$url" --for 15s --grace 10 --cache "$work/cache" >"$work/workers.out" 2>&1 ||
  { cat "$work/workers.out" >&2; fail "a worker failed"; }
python3 - "$work/joblog" <<'PY' || fail "$(cat "$work/joblog" "$work/workers.out")"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
assert {r["Host"] for r in rows} == {":", "worker1", "worker2"}, "not one worker on every host"
assert all(r["Exitval"] == "0" and r["Signal"] == "0" for r in rows), "a worker did not end with status 0"
starts = sorted(float(r["Starttime"]) for r in rows)
assert starts[-1] - starts[0] < 10, "the workers did not run at the same time"
PY
[ "$(grep -c "its time is up" "$work/workers.out")" -eq 3 ] || { cat "$work/workers.out" >&2; fail "not every worker ended by --for"; }
check_ladder 1
echo "GNU parallel, a worker on each of 3 hosts, each ended by --for with status 0: $((SECONDS - started)) s"
