#!/bin/bash
# After the array, whatever became of its tasks:
#   sbatch --dependency=afterany:ARRAY_JOB_ID slurm-merge.sbatch DIR
# Merges the shards' results files into DIR/results.jsonl and prints the
# report; the job fails when two records of a game disagree.
#SBATCH --job-name=slotarena-merge
#SBATCH --output=slotarena-merge-%j.out
"${SLOTARENA:-slotarena}" merge "$1" && exec "${SLOTARENA:-slotarena}" report "$1"
