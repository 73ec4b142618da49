# Sourced by the tests of the ladder's fleet recipes, with the slotladder to
# test and the example players' folder as $1 and $2. Gives a scratch folder
# ($work, removed at the end with whatever the test registered in `on_exit`),
# a real `slotladder serve --workers 0` on a free loopback port with the
# example players submitted (`start_ladder`), its tokens, and the checks that
# end every recipe (`check_ladder`).
set -euo pipefail
ladder="$(realpath "$1")"
examples="$(realpath "$2")"
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
source "$repo/scripts/deps" curl jq bubblewrap sqlite3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

exit_steps=()
on_exit() { exit_steps+=("$1"); }
# Ends the background job $1 (a process id) and waits for it, if it still
# runs: bash reaps a job as soon as it ends, and the id of one that was
# stopped and waited for already may belong to another process by now.
end_job() {
  if jobs -rp | grep -qx "$1"; then
    kill -TERM "$1" 2>/dev/null
    wait "$1"
  fi
}
run_exit_steps() {
  local i
  for ((i = ${#exit_steps[@]} - 1; i >= 0; i--)); do eval "${exit_steps[i]}" || true; done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
# The sandbox runs the players as nobody when the worker is root: every
# folder down to a worker's cache lets others through.
work=$(mktemp -d /tmp/ladder-recipe-XXXXXX)
chmod 755 "$work"
trap run_exit_steps EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts the ladder on DIR ($1, default $work/data) with no local worker,
# makes its tokens ($admin, $author, $worker) and submits the example
# players named in $bots; sets $url and $server_pid. Extra words go to serve.
# winner beats idle in about 484 turns, so matches are short; random keeps
# a slot alive and plays the full 100,000 turns, which takes a minute.
bots="winner idle"
db_args=()  # --db URL for a ladder kept in PostgreSQL
start_ladder() {
  data="${1:-$work/data}"
  shift || true
  mkdir -p "$data"
  admin=$("$ladder" admin token --data "$data" "${db_args[@]}" --role admin --name admin)
  author=$("$ladder" admin token --data "$data" "${db_args[@]}" --role author --name house)
  worker=$("$ladder" admin token --data "$data" "${db_args[@]}" --role worker --name fleet)
  local port
  port=$(free_port)
  url="http://127.0.0.1:$port"
  "$ladder" serve --data "$data" "${db_args[@]}" --listen "127.0.0.1:$port" --workers 0 --lease-seconds 20 "$@" \
    >"$work/serve.out" 2>"$work/serve.err" &
  server_pid=$!
  on_exit "end_job $server_pid"
  for _ in $(seq 100); do
    curl -fsS "$url/api/health" >/dev/null 2>&1 && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/serve.err" >&2; fail "slotladder serve did not start"; }
    sleep 0.1
  done
  for player in $bots; do submit "$player" "./$player" "$player"; done
}

# Submits bot $1 running command $2, the example player $3 as its file.
submit() {
  curl -fsS -H "Authorization: Bearer $author" --form-string "bot=$1" --form-string "cmd=$2" -F "file=@$examples/$3;filename=$3" \
    "$url/api/versions" >/dev/null || fail "cannot submit $1"
}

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

# A worker command line for this ladder (more words may follow).
worker_words() { echo "$ladder worker --server $url --token $worker --cache $work/cache"; }

# A query on the ladder's database, read while the server runs (which may
# hold it busy for a moment, as while it checkpoints its WAL).
sql() { sqlite3 -readonly -cmd ".timeout 5000" "$data/ladder.db" "$1"; }

# Matches were played and each rated exactly once: every version passed its
# validation, at least $1 rated matches are done, each with its two games
# and one place in the match log, no match is left leased, every version's
# game count is its games in the log, and a recompute from the log gives
# the live ratings.
check_ladder() {
  local least="$1"
  [ "$(sql "SELECT COUNT(*) FROM versions WHERE state <> 'active'")" -eq 0 ] ||
    fail "not every version passed its validation: $(sql "SELECT bot, state FROM versions")"
  local done
  done=$(sql "SELECT COUNT(*) FROM matches WHERE kind = 'rated' AND state = 'done'")
  [ "$done" -ge "$least" ] || fail "only $done rated matches were played"
  [ "$(sql "SELECT COUNT(*) FROM matches WHERE state = 'leased'")" -eq 0 ] ||
    fail "matches are still leased: $(sql "SELECT id, worker FROM matches WHERE state = 'leased'")"
  local odd
  odd=$(sql "SELECT COUNT(*) FROM matches m WHERE kind = 'rated' AND state = 'done' AND
             ((SELECT COUNT(*) FROM games g WHERE g.match_id = m.id) <> 2 OR log_seq IS NULL)")
  [ "$odd" -eq 0 ] || fail "$odd rated matches do not have exactly two games and one place in the log"
  [ "$(sql "SELECT COUNT(DISTINCT log_seq) FROM matches WHERE log_seq IS NOT NULL")" -eq \
    "$(sql "SELECT COUNT(*) FROM matches WHERE log_seq IS NOT NULL")" ] || fail "two matches share a place in the log"
  local counted
  counted=$(sql "SELECT COUNT(*) FROM versions v WHERE games <> (SELECT COUNT(*) FROM games g JOIN matches m
                 ON g.match_id = m.id WHERE m.log_seq IS NOT NULL AND (g.seat0 = v.sha OR g.seat1 = v.sha))")
  [ "$counted" -eq 0 ] || fail "$counted versions count other games than the log holds"
  local ratings="SELECT sha, printf('%.6f %.6f %.8f', rating, rd, volatility), games FROM versions ORDER BY sha"
  local live
  live=$(sql "$ratings")
  curl -fsS -d "{}" -H "Authorization: Bearer $admin" "$url/api/admin/recompute" >/dev/null || fail "recompute failed"
  diff <(echo "$live") <(sql "$ratings") >&2 || fail "a recompute from the log gives other ratings than the live ones"
  echo "$done rated matches played, each rated once"
}

# A PostgreSQL server of the test's own in $work/pg, on a socket there, with
# a trusted user `ladder`; as root it runs as the postgres user. Sets
# $pg_socket and $pg_bin; `pg_url DB` names a database on it.
start_postgres() {
  pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  [ -x "$pg_bin/initdb" ] || fail "PostgreSQL's server is not installed (scripts/deps installs it)"
  local as=()
  pg_socket="$work/pg"
  mkdir -p "$pg_socket"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$pg_socket"
    as=(setpriv --reuid=postgres --regid=postgres --init-groups)
  fi
  (cd "$pg_socket" && "${as[@]}" "$pg_bin/initdb" --pgdata="$pg_socket/data" --username=ladder --auth=trust \
    --encoding=UTF8 --locale=C --no-sync >"$work/initdb.log" 2>&1) || { cat "$work/initdb.log" >&2; fail "initdb failed"; }
  printf "listen_addresses = ''\nunix_socket_directories = '%s'\nfsync = off\n" "$pg_socket" \
    >>"$pg_socket/data/postgresql.conf"
  (cd "$pg_socket" && "${as[@]}" "$pg_bin/pg_ctl" start --pgdata="$pg_socket/data" --wait --silent \
    --log="$pg_socket/server.log") || { cat "$pg_socket/server.log" >&2; fail "PostgreSQL did not start"; }
  on_exit "(cd $pg_socket && ${as[*]} $pg_bin/pg_ctl stop --pgdata=$pg_socket/data --mode=fast --silent)"
}
pg_url() { echo "postgresql:///$1?host=$pg_socket&user=ladder"; }
psql_on() { psql -X -q -t -A -h "$pg_socket" -U ladder -d "$1" -c "$2"; }
