"""The Python module over the C interface against the C++ API: the same
random game, every vitality after every move, and the C interface's errors.

    python_game_test.py TRACE_GAME EXAMPLES_PYTHON_DIR   (SLOTDUEL_LIBRARY set)
"""
import subprocess
import sys

sys.path.insert(0, sys.argv[2])
import slotduel  # noqa: E402


def main():
    checked = 0
    changed = False
    for seed in (1, 2, 3):
        trace = subprocess.run([sys.argv[1], str(seed), "3000"], check=True, capture_output=True, text=True).stdout
        game = slotduel.Game()
        for number, line in enumerate(trace.splitlines()):
            words = [int(w) for w in line.split()]
            kind, card, slot, expected = words[0], words[1], words[2], words[3:]
            game.apply(kind, card, slot)
            seen = [game.vitality(p, s) for p in (0, 1) for s in range(256)]
            if seen != expected:
                raise SystemExit("seed %d, move %d: the vitalities differ" % (seed, number))
            changed = changed or any(v != 10000 for v in seen)
            checked += 1
    if not changed:
        raise SystemExit("no vitality ever changed: the games compare nothing")
    # Errors come back as exceptions, and play nothing.
    game = slotduel.Game()
    for bad in ((3, 0, 0), (1, 15, 0), (1, 0, 256)):
        try:
            game.apply(*bad)
            raise SystemExit("a move out of range was played: %r" % (bad,))
        except ValueError:
            pass
    assert game.player_on_move() == 0
    assert game.verdict() == ("on", -1, 256, 256, 1)
    copy = game.copy()
    copy.apply(2, "zero", 0)
    assert copy.printed_field(0, 0) == "zero" and game.printed_field(0, 0) == "I"
    # A failed move says why, as the C++ API does.
    copy.apply(1, "I", 0)
    assert copy.apply(2, "succ", 0) and copy.failure() == "Native.Error"
    print("%d moves compared" % checked)


main()
