#!/usr/bin/env bash
# The backups of docs/ladder-operations.md, taken while a server writes:
# its workers play and report matches the whole time. SQLite: `slotladder
# admin backup`; PostgreSQL: pg_dump, then pg_restore into a new database.
# Each copy, with versions/ and replays/ copied after it, is restored into a
# new data folder, where every replay the copy names is present and a
# recompute from the copied match log gives the ratings the copy holds.
#   backup_test.sh SLOTLADDER EXAMPLE_PLAYERS
source "$(dirname "$0")/common.sh"
source "$repo/scripts/deps" rsync postgresql

# Workers write for as long as the backups take. Backups are taken one after
# another until results have come in since the first: the last one restored
# was taken while the server wrote. The new results are seen only after the
# last backup ended, and may have come in after it: the copy is sure to hold
# only what was rated before the first ($before).
rated() { count_rated; }
start_writers() {
  $(worker_words) -j 2 --for 300s 2>"$work/workers-$1.log" &
  writers=$!
  on_exit "end_job $writers"
  wait_for 1800 enough_rated || { cat "$work/workers-$1.log" >&2; fail "the workers rated nothing"; }
  before=$(rated)
  backups=0
}
enough_rated() { [ "$(rated)" -ge 2 ]; }
# Runs the backup command $@ (where {} stands for its number) again until
# results came in meanwhile, at most 600 times.
back_up_while_writing() {
  while :; do
    backups=$((backups + 1))
    "${@//\{\}/$backups}" >"$work/backup.out" || fail "the backup failed: $*"
    [ "$backups" -lt 2 ] || [ "$(rated)" -le "$before" ] || break
    [ "$backups" -lt 600 ] || fail "no result came in during 600 backups"
    sleep 0.2
  done
}
stop_writers() {
  kill -TERM "$writers"
  wait "$writers" || fail "the workers did not end with status 0"
}
# Replays named by the database that are not in the restored replays/.
missing_replays() {
  local dir="$1" names="$2"
  while read -r name; do
    if [ -n "$name" ] && [ ! -f "$dir/replays/$name" ]; then echo "$name"; fi
  done <<<"$names"
}

# SQLite: admin backup, several times while results come in.
start_ladder
count_rated() { sql "SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL"; }
start_writers sqlite
back_up_while_writing "$ladder" admin backup --data "$data" --to "$work/ladder-{}.db"
stop_writers
restored="$work/restored-sqlite"
mkdir -m 700 "$restored"
cp "$work/ladder-$backups.db" "$restored/ladder.db"
rsync -a "$data/versions" "$data/replays" "$restored/"
ratings="SELECT sha, printf('%.6f %.6f %.8f', rating, rd, volatility), games FROM versions ORDER BY sha"
copied=$(sqlite3 "$restored/ladder.db" "$ratings")
[ "$(sqlite3 "$restored/ladder.db" "SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL")" -ge "$before" ] ||
  fail "the copy holds fewer rated results than were rated before it was taken ($before)"
lost=$(missing_replays "$restored" "$(sqlite3 "$restored/ladder.db" "SELECT replay FROM games WHERE replay IS NOT NULL")")
[ -z "$lost" ] || fail "replays the copy names are missing: $lost"
"$ladder" admin recompute --data "$restored" >/dev/null || fail "recompute on the restored copy failed"
diff <(echo "$copied") <(sqlite3 "$restored/ladder.db" "$ratings") >&2 ||
  fail "the restored SQLite ladder recomputes to other ratings"
sqlite3 "$restored/ladder.db" "PRAGMA integrity_check" | grep -qx ok || fail "the copy is not a sound database"
[ -z "$(find "$work" -maxdepth 1 -name '*.partial-*')" ] || fail "admin backup left a partial copy"
"$ladder" admin backup --data "$data" --to "$work/ladder-1.db" 2>/dev/null && fail "admin backup wrote over an existing file"
echo "SQLite: the last of $backups online backups restored; $(sqlite3 "$restored/ladder.db" "SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL") rated matches recompute to the same ratings"
kill -TERM "$server_pid"
wait "$server_pid" || true

# PostgreSQL: pg_dump while the workers report, pg_restore into a new database.
start_postgres
psql_on postgres "CREATE DATABASE ladder_live" || fail "cannot create the database"
db_args=(--db "$(pg_url ladder_live)")
start_ladder "$work/data-pg"
count_rated() { psql_on ladder_live "SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL"; }
start_writers postgresql
back_up_while_writing pg_dump --format=custom -h "$pg_socket" -U ladder --file="$work/ladder-{}.dump" ladder_live
stop_writers
psql_on postgres "CREATE DATABASE ladder_restored" || fail "cannot create the database to restore into"
pg_restore --no-owner -h "$pg_socket" -U ladder -d ladder_restored "$work/ladder-$backups.dump" || fail "pg_restore failed"
restored="$work/restored-pg"
mkdir -m 700 "$restored"
rsync -a "$data/versions" "$data/replays" "$restored/"
ratings="SELECT sha, round(rating::numeric, 6), round(rd::numeric, 6), round(volatility::numeric, 8), games FROM versions ORDER BY sha"
copied=$(psql_on ladder_restored "$ratings")
[ "$(psql_on ladder_restored "SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL")" -ge "$before" ] ||
  fail "the dump holds fewer rated results than were rated before it was taken ($before)"
lost=$(missing_replays "$restored" "$(psql_on ladder_restored "SELECT replay FROM games WHERE replay IS NOT NULL")")
[ -z "$lost" ] || fail "replays the dump names are missing: $lost"
"$ladder" admin recompute --data "$restored" --db "$(pg_url ladder_restored)" >/dev/null ||
  fail "recompute on the restored database failed"
diff <(echo "$copied") <(psql_on ladder_restored "$ratings") >&2 ||
  fail "the restored PostgreSQL ladder recomputes to other ratings"
"$ladder" admin backup --data "$restored" --db "$(pg_url ladder_restored)" --to "$work/nope.db" 2>"$work/nope.err" &&
  fail "admin backup took a PostgreSQL ladder"
grep -q pg_dump "$work/nope.err" || fail "admin backup did not point a PostgreSQL ladder to pg_dump"
echo "PostgreSQL: the last of $backups online pg_dumps restored; $(psql_on ladder_restored "SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL") rated matches recompute to the same ratings"
