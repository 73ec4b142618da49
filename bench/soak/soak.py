#!/usr/bin/env python3
"""Soak: the referee through long matches between two active players, with
fields printed and nothing silenced, the log going to /dev/null. Reports the
referee's peak resident memory (ru_maxrss from wait4) for matches of 1000,
10000 and 100000 turns: the shorter ones end when player 0 stops, the longest
is a whole match to its final judging.

    soak.py [--binary=PATH] [--player=COMMAND] [--seed=N] [TURNS...]

--player is a command text for both players (the referee appends " 0" or
" 1"); it must accept --turns=N and stop after N moves. By default it is
active_player.py beside this script.
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def run(binary, player, seed, turns, full):
    p0 = "%s --seed=%d%s" % (player, seed, "" if full else " --turns=%d" % turns)
    p1 = "%s --seed=%d" % (player, seed)
    started = time.monotonic()
    pid = os.fork()
    if pid == 0:
        null_in = os.open("/dev/null", os.O_RDONLY)
        null_out = os.open("/dev/null", os.O_WRONLY)
        os.dup2(null_in, 0)
        os.dup2(null_out, 1)
        os.dup2(null_out, 2)
        os.execv(binary, [binary, "match", p0, p1])
    _, status, usage = os.wait4(pid, 0)
    return os.waitstatus_to_exitcode(status), usage.ru_maxrss, time.monotonic() - started


def main():
    options = {"binary": os.path.join(ROOT, "build", "default", "slotduel"),
               "player": "exec python3 " + os.path.join(HERE, "active_player.py"),
               "seed": "1"}
    args = sys.argv[1:]
    while args and args[0].startswith("--"):
        name, value = args.pop(0)[2:].split("=", 1)
        options[name] = value
    lengths = [int(a) for a in args] or [1000, 10000, 100000]
    print("referee %s, print-fields on, silent off, log to /dev/null" % options["binary"])
    print("%8s  %6s  %14s  %9s" % ("turns", "status", "peak RSS (KiB)", "seconds"))
    for turns in lengths:
        full = turns >= 100000
        status, peak_kb, seconds = run(options["binary"], options["player"], int(options["seed"]), turns, full)
        # A stopped player 0 loses at the next turn (7); a whole match ends
        # with a final verdict (1, 2 or 5). Anything else did not run its
        # length (3 or 6: a side was wiped out early).
        expected = (1, 2, 5) if full else (7,)
        note = "" if status in expected else "  (ended early or failed)"
        print("%8d  %6d  %14d  %9.1f%s" % (turns, status, peak_kb, seconds, note), flush=True)


main()
