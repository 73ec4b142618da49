#!/usr/bin/env bash
# The Slurm recipe of the README on a one-node cluster started here, as root
# and without systemd: munged as the munge user, slurmctld and slurmd in the
# foreground with a minimal configuration of their own, on free ports. The
# plan's shards run as a job array, a job that depends on the array merges
# and reports, and the result must be the local run's games and verdicts.
#   slurm_test.sh SLOTARENA EXAMPLE_PLAYERS SCRIPTED_PLAYERS
source "$(dirname "$0")/common.sh"
[ "$(id -u)" -eq 0 ] || fail "starting munged, slurmctld and slurmd needs root"
source "$repo/scripts/deps" slurmctld slurmd slurm-client munge

# Waits up to $1 tenths of a second for the command $2... to succeed.
wait_for() {
  local tries="$1"
  shift
  for _ in $(seq "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# A daemon that is gone already says why in its log.
check_alive() {
  kill -0 "$1" 2>/dev/null || { tail -n 20 "$3" >&2; fail "$2 did not start"; }
}

key=/etc/munge/munge.key
if [ ! -s "$key" ]; then
  mungekey --create --keyfile="$key"
  chown munge:munge "$key"
  chmod 0400 "$key"
fi
munge_dir="$work/munge"
install -d -o munge -g munge -m 755 "$munge_dir"
setpriv --reuid=munge --regid=munge --init-groups /usr/sbin/munged --foreground --key-file="$key" \
  --socket="$munge_dir/socket" --pid-file="$munge_dir/pid" --log-file="$munge_dir/log" \
  --seed-file="$munge_dir/seed" >/dev/null 2>&1 &
munged_pid=$!
on_exit "kill $munged_pid; wait $munged_pid"
wait_for 50 test -S "$munge_dir/socket" || true
check_alive "$munged_pid" munged "$munge_dir/log"

slurm_dir="$work/slurm"
mkdir -p "$slurm_dir/state" "$slurm_dir/spool"
# This node as slurmd sees it: its real name, CPUs and memory.
node=$(slurmd -C | head -n 1)
node_name=$(sed 's/^NodeName=\([^ ]*\).*/\1/' <<<"$node")
cat >"$slurm_dir/slurm.conf" <<CONF
ClusterName=slotarena-test
SlurmctldHost=$node_name
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$munge_dir/socket
CredType=cred/munge
StateSaveLocation=$slurm_dir/state
SlurmdSpoolDir=$slurm_dir/spool
SlurmctldPidFile=$slurm_dir/slurmctld.pid
SlurmdPidFile=$slurm_dir/slurmd.pid
SlurmctldLogFile=$slurm_dir/slurmctld.log
SlurmdLogFile=$slurm_dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
SchedulerParameters=sched_interval=1,bf_interval=1
$node State=UNKNOWN
PartitionName=arena Nodes=$node_name Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF="$slurm_dir/slurm.conf"
slurmctld -D -f "$SLURM_CONF" >/dev/null 2>&1 &
slurmctld_pid=$!
on_exit "kill $slurmctld_pid; wait $slurmctld_pid"
slurmd -D -f "$SLURM_CONF" >/dev/null 2>&1 &
slurmd_pid=$!
on_exit "kill $slurmd_pid; wait $slurmd_pid"
idle() { [ "$(sinfo -h -o %T)" = idle ]; }
if ! wait_for 300 idle; then
  check_alive "$slurmctld_pid" slurmctld "$slurm_dir/slurmctld.log"
  check_alive "$slurmd_pid" slurmd "$slurm_dir/slurmd.log"
  sinfo >&2 || true
  tail -n 20 "$slurm_dir/slurmctld.log" "$slurm_dir/slurmd.log" >&2
  fail "the node did not become idle"
fi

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
