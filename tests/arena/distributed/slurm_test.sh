#!/usr/bin/env bash
# The Slurm recipe of the README on a one-node cluster started here
# (tests/support/slurm_cluster.sh). The plan's shards run as a job array, a
# job that depends on the array merges and reports, and the result must be
# the local run's games and verdicts.
#   slurm_test.sh SLOTARENA EXAMPLE_PLAYERS SCRIPTED_PLAYERS
source "$(dirname "$0")/common.sh"
slurm_cluster_name=slotarena-test
slurm_partition=arena
source "$repo/tests/support/slurm_cluster.sh"

started=$SECONDS
make_plan "$work/slurm-run"
recipes="$repo/examples/distributed"
shards=3
array=$(sbatch --parsable --array=0-$((shards - 1)) --cpus-per-task=1 --output="$work/shard-%a.out" \
  "$recipes/slurm-shards.sbatch" "$work/slurm-run" --no-player-check)
# Bounded, so that a stuck job says where it stuck rather than running into
# the test's own time limit with nothing to show.
if ! timeout 420 sbatch --parsable --wait --dependency="afterany:$array" --output="$work/merge.out" \
  "$recipes/slurm-merge.sbatch" "$work/slurm-run" >/dev/null; then
  squeue >&2 || true
  sinfo >&2 || true
  tail -n 20 "$work"/*.out "$slurm_dir/slurmctld.log" "$slurm_dir/slurmd.log" >&2 || true
  fail "the merge job failed or did not end within 420 s"
fi
for ((i = 0; i < shards; i++)); do
  [ -s "$work/slurm-run/results-shard-$i-of-$shards.jsonl" ] || { cat "$work"/*.out >&2; fail "shard $i left no results"; }
done
grep -q "^games: $games of $games" "$work/merge.out" || { cat "$work/merge.out" >&2; fail "the merge job did not report"; }
same_games "$work/slurm-run"
echo "Slurm array of $shards shards and the merge job: $((SECONDS - started)) s"
