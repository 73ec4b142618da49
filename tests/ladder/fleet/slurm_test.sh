#!/usr/bin/env bash
# The README's Slurm recipe for ladder workers, on a one-node cluster started
# here (tests/support/slurm_cluster.sh): a job array of
# examples/ladder/slurm-workers.sbatch against a real `slotladder serve
# --workers 0` with the example players submitted. Each task's worker runs
# --for a few seconds and must end by itself with status 0, saying its time
# was up; the matches they played are each rated once.
#   slurm_test.sh SLOTLADDER EXAMPLE_PLAYERS
source "$(dirname "$0")/common.sh"
source "$repo/tests/support/slurm_cluster.sh"
start_ladder

started=$SECONDS
tasks=2
export SLOTLADDER="$ladder" SLOTLADDER_TOKEN="$worker"
# Bounded, so that a stuck job says where it stuck rather than running into
# the test's own time limit with nothing to show. --wait ends with the
# highest exit status of the array's tasks.
if ! timeout 300 sbatch --parsable --wait --array=0-$((tasks - 1)) --cpus-per-task=1 --output="$work/worker-%a.out" \
  "$repo/examples/ladder/slurm-workers.sbatch" "$url" --for 15s --grace 10 --cache "$work/cache" >/dev/null; then
  squeue >&2 || true
  tail -n 20 "$work"/worker-*.out "$slurm_dir/slurmctld.log" "$slurm_dir/slurmd.log" >&2 || true
  fail "a worker task failed, or the array did not end within 300 s"
fi
for ((i = 0; i < tasks; i++)); do
  out="$work/worker-$i.out"
  grep -q "its time is up" "$out" || { cat "$out" >&2; fail "task $i did not end by --for"; }
  grep -q "played" "$out" || { cat "$out" >&2; fail "task $i did not say what it played"; }
done
check_ladder 1
echo "Slurm array of $tasks workers, each ended by --for with status 0: $((SECONDS - started)) s"
