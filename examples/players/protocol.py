#!/usr/bin/env python3
"""The player protocol at its simplest.

The referee appends the player number, 0 or 1, to the command. A move is three
lines: "1", card, slot (apply a card to one of my slots) or "2", slot, card
(apply one of my slots to a card). I write mine to standard output and flush;
I read my opponent's from standard input. Player 0 moves first, player 1 reads
first. When my input ends the match is over.

This player puts zero into its slot 0 and then counts it up with succ:

    build/default/slotduel match "python3 examples/players/protocol.py" \
        build/default/examples/players/idle
"""
import signal
import sys

# Like any program in a pipeline: once the referee has gone, a write just ends us.
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
me = int(sys.argv[-1])


def opponent_moved():
    lines = [sys.stdin.readline() for _ in range(3)]
    return all(line.endswith("\n") for line in lines)


if me == 1 and not opponent_moved():
    sys.exit(0)
move = "2\n0\nzero\n"  # slot 0 applied to zero: its field I becomes zero
while True:
    sys.stdout.write(move)
    sys.stdout.flush()
    move = "1\nsucc\n0\n"  # succ applied to slot 0: one more
    if not opponent_moved():
        break
