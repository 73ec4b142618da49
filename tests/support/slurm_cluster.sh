# Sourced by the tests of the Slurm recipes (the arena's and the ladder's),
# after they define `fail`, `on_exit`, `free_port` and $work: starts a
# one-node Slurm cluster here, as root and without systemd: munged as the
# munge user, slurmctld and slurmd in the foreground with a minimal
# configuration of their own, on free ports. Exports SLURM_CONF and returns
# once the node is idle; everything stops at the test's end.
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
ClusterName=${slurm_cluster_name:-slotduel-test}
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
PartitionName=${slurm_partition:-tests} Nodes=$node_name Default=YES MaxTime=INFINITE State=UP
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
