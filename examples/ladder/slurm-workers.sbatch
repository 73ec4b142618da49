#!/bin/bash
# Ladder workers as a Slurm job array: each task is one `slotladder worker`
# that plays matches until its --for time is up, then finishes the match in
# hand (or, past --grace, gives its lease back) and exits 0:
#   export SLOTLADDER_TOKEN=sl_...    # a worker token; sbatch passes the environment on
#   sbatch --array=0-15 --time=2:10:00 slurm-workers.sbatch http://ladder.example:8080 --for 2h [WORDS...]
# WORDS are more words of `slotladder worker` (--cache DIR, --grace SECONDS).
# Leave the job's --time room beyond --for for the last match and the grace:
# at its time limit Slurm signals every process of the job, the games'
# players too, and the games in hand would be lost. The --signal line below
# asks Slurm to send SIGTERM to the worker alone (the batch shell, which
# exec made the worker) 3 minutes before the limit, which ends it the way
# --for does.
#SBATCH --job-name=slotladder-worker
#SBATCH --cpus-per-task=2
#SBATCH --signal=B:TERM@180
#SBATCH --output=slotladder-worker-%A_%a.out
exec "${SLOTLADDER:-slotladder}" worker --server "$1" -j "$SLURM_CPUS_PER_TASK" \
  --name "slurm-$SLURM_ARRAY_JOB_ID-$SLURM_ARRAY_TASK_ID" "${@:2}"
