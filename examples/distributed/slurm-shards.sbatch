#!/bin/bash
# One array task per shard of a planned run:
#   sbatch --array=0-$((K - 1)) slurm-shards.sbatch DIR [WORDS...]
# DIR must be on a file system every node sees; WORDS are more words of
# `slotarena run` (--no-sandbox, say). A task that is requeued or
# resubmitted resumes its shard; it exits 0 once its games have verdicts.
#SBATCH --job-name=slotarena-shard
#SBATCH --cpus-per-task=2
#SBATCH --output=slotarena-shard-%A_%a.out
exec "${SLOTARENA:-slotarena}" run "$1" --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" -j "$SLURM_CPUS_PER_TASK" "${@:2}"
