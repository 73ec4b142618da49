#!/usr/bin/env bash
# `slotladder worker` ends cleanly: told to stop (SIGTERM, as systemd, Slurm
# and Kubernetes do) or when its --for time is up, it takes no new match,
# finishes the one it plays and exits 0; past --grace it ends the game and
# gives the lease back, and the match is played by the next worker. The
# matches are the validations of versions whose command waits 4 s (under the
# check game's 5 s time-out) before the example player starts with the seat
# number appended to the command, so that each is being played when the
# worker is told to stop.
#   worker_stop_test.sh SLOTLADDER EXAMPLE_PLAYERS
source "$(dirname "$0")/common.sh"
bots=""
start_ladder

leased() { [ "$(sql "SELECT COUNT(*) FROM matches WHERE state = 'leased'")" -eq 1 ]; }
state_of() { sql "SELECT v.state FROM versions v WHERE bot = '$1'"; }
# Runs a worker in the background with words $2..., its log in $work/$1.log.
start_worker() {
  local name="$1"
  shift
  $(worker_words) --name "$name" "$@" 2>"$work/$name.log" &
  worker_pid=$!
  started=$SECONDS
}
# The worker's exit status is $1 within $2 seconds of its start.
ended_with() {
  local status=0
  wait "$worker_pid" || status=$?
  [ "$status" -eq "$1" ] || { cat "$work/$name.log" >&2; fail "$name ended with $status, not $1"; }
  [ $((SECONDS - started)) -le "$2" ] || fail "$name took $((SECONDS - started)) s, more than $2"
}

# SIGTERM while it plays: the game is finished and reported, then exit 0.
name=terminated
submit slow-winner "sh -c 'sleep 4; exec ./winner \"\$0\"'" winner
start_worker "$name" --grace 60
wait_for 300 leased || { cat "$work/$name.log" >&2; fail "the worker leased nothing"; }
kill -TERM "$worker_pid"
ended_with 0 30
grep -q "told to stop" "$work/$name.log" || fail "the worker did not say it was told to stop"
[ "$(state_of slow-winner)" = active ] || fail "the match being played at SIGTERM was not reported"
echo "SIGTERM: the match being played was finished and reported, exit 0"

# --for: the same when the time is up.
name=timed
submit slow-idle "sh -c 'sleep 4; exec ./idle \"\$0\"'" idle
start_worker "$name" --for 1s --grace 60
ended_with 0 30
grep -q "its time is up" "$work/$name.log" || { cat "$work/$name.log" >&2; fail "the worker did not say its time was up"; }
[ "$(state_of slow-idle)" = active ] || fail "the match being played when --for ran out was not reported"
echo "--for 1s: the match being played was finished and reported, exit 0"

# Past --grace the game is ended and its lease given back at once: the match
# is queued again, its attempt not counted, and the next worker plays it.
name=hurried
submit slow-random "sh -c 'sleep 4; exec ./random \"\$0\"'" random
start_worker "$name" --for 1s --grace 1
ended_with 0 15
grep -q "1 leases given back" "$work/$name.log" || { cat "$work/$name.log" >&2; fail "the lease was not given back"; }
[ "$(sql "SELECT state || ' ' || attempts || ' ' || COALESCE(worker, '-') FROM matches WHERE kind = 'validation'
          AND seat_a = (SELECT sha FROM versions WHERE bot = 'slow-random')")" = "queued 0 -" ] ||
  fail "the given-back match is not queued as new: $(sql "SELECT * FROM matches WHERE state <> 'done'")"
echo "--grace 1: the game was ended and its lease given back, exit 0"
name=next
start_worker "$name" --max-matches 1
ended_with 0 60
[ "$(state_of slow-random)" = active ] || fail "the given-back match was not played by the next worker"
echo "the next worker played the given-back match"
