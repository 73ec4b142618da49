#!/usr/bin/env python3
"""Real games per second: the ladder's local workers against `slotarena tournament -j N`.

    games_bench.py BUILD_DIR [--jobs N] [--games G] [--runs R]

The same two example players (winner and idle, BUILD_DIR/examples/players),
sandboxed both times. The tournament plays G games at N at a time; its rate
is games over its wall time. The ladder (`slotladder serve --workers N`, a
fresh data folder, the two players submitted over HTTP) is timed from the
moment both versions are active to the moment G more rated games are done,
counted on the leaderboard. The ratio (target: at least 0.90) is printed per
run, and the median of the runs; beside each rate, the CPU time its processes
used per game (the ladder's includes its server and the two validation
games), which says where a gap comes from when the machine is busy.
"""
import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
import uuid

PLAYERS = ["winner", "idle"]


def tournament_rate(build, players_dir, jobs, games, work):
    listing = os.path.join(work, "players.json")
    with open(listing, "w") as f:
        json.dump([{"name": p, "cmd": "./" + p, "dir": players_dir} for p in PLAYERS], f)
    out = os.path.join(work, "run-" + uuid.uuid4().hex[:8])
    start = time.monotonic()
    subprocess.run([os.path.join(build, "slotarena"), "tournament", "--pairs", str(games // 2), "-j", str(jobs),
                    "--seed", "1", "--rating-every", "0", "--out", out, listing],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return games / (time.monotonic() - start)


def get(port, path):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}{path}", timeout=30) as r:
        return json.loads(r.read())


def submit(port, token, name, path):
    boundary = uuid.uuid4().hex
    with open(path, "rb") as f:
        data = f.read()
    parts = []
    for key, value in (("bot", name), ("cmd", "./" + name)):
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{key}"\r\n\r\n{value}\r\n'.encode())
    parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="{name}"\r\n'
                 f'Content-Type: application/octet-stream\r\n\r\n'.encode() + data + b"\r\n")
    parts.append(f"--{boundary}--\r\n".encode())
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/versions", data=b"".join(parts), method="POST",
                                     headers={"Authorization": "Bearer " + token,
                                              "Content-Type": "multipart/form-data; boundary=" + boundary})
    urllib.request.urlopen(request, timeout=30).read()


def rated_games(port):
    board = get(port, "/api/leaderboard")["versions"]
    return len(board), sum(v["games"] for v in board) // 2  # each game counts for both its versions


def ladder_rate(build, players_dir, jobs, games, work):
    ladder = os.path.join(build, "slotladder")
    data = tempfile.mkdtemp(prefix="ladder-", dir=work)
    token = subprocess.run([ladder, "admin", "token", "--data", data, "--role", "author", "--name", "house"],
                           check=True, capture_output=True, text=True).stdout.strip()
    server = subprocess.Popen([ladder, "serve", "--data", data, "--listen", "127.0.0.1:0", "--workers", str(jobs)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = server.stdout.readline()
        port = int(line.split("http://")[1].split("/")[0].rsplit(":", 1)[1])
        for p in PLAYERS:
            submit(port, token, p, os.path.join(players_dir, p))
        while True:
            active, done = rated_games(port)
            if active == len(PLAYERS):
                break
            time.sleep(0.05)
        start, first = time.monotonic(), done
        while done - first < games:
            time.sleep(0.05)
            done = rated_games(port)[1]
        return (done - first) / (time.monotonic() - start)
    finally:
        server.terminate()
        server.wait()


def with_cpu_per_game(games, rate, *args):
    """rate(*args), and the CPU time of the processes it waited for, in ms a game."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    value = rate(*args)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    return value, 1000 * cpu / games


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--games", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    players_dir = os.path.join(build, "examples", "players")
    work = tempfile.mkdtemp(prefix="slotladder-games-bench-")
    os.chmod(work, 0o755)  # the sandbox started by root plays as nobody
    ratios = []
    try:
        for run in range(1, args.runs + 1):
            arena, arena_cpu = with_cpu_per_game(args.games, tournament_rate, build, players_dir, args.jobs,
                                                 args.games, work)
            ladder, ladder_cpu = with_cpu_per_game(args.games, ladder_rate, build, players_dir, args.jobs,
                                                   args.games, work)
            ratios.append(ladder / arena)
            print(f"run {run}: tournament -j {args.jobs} {arena:.2f} games/s ({arena_cpu:.1f} ms CPU a game), "
                  f"ladder --workers {args.jobs} {ladder:.2f} games/s ({ladder_cpu:.1f} ms CPU a game), "
                  f"ratio {ladder / arena:.3f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"median ratio {statistics.median(ratios):.3f} (target: at least 0.90)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
