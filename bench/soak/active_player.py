#!/usr/bin/env python3
"""An active player for the soak. Half of its moves are random (on a few
slots, so that fields nest and the listings print real forms), half carry out
small programs that attack, heal, revive and plant zombies through
computed numbers, so that vitalities change, slots die and come back, and
zombie phases run.

    active_player.py [--seed=N] [--turns=N] PLAYER

After --turns moves (default: play until the referee is gone) it writes a
line that is no number, which ends the match at the next turn.
"""
import random
import sys

CARDS = ["zero", "succ", "dbl", "get", "put", "S", "K", "I",
         "inc", "dec", "attack", "help", "copy", "revive", "zombie"]


def card_to_slot(card, slot):
    return "1\n%s\n%d\n" % (card, slot)


def slot_to_card(slot, card):
    return "2\n%d\n%s\n" % (slot, card)


def number(slot, n):
    """Moves that leave the number n in slot."""
    moves = [card_to_slot("put", slot), slot_to_card(slot, "zero")]
    if n == 0:
        return moves
    bits = bin(n)[2:]
    moves.append(card_to_slot("succ", slot))
    for bit in bits[1:]:
        moves.append(card_to_slot("dbl", slot))
        if bit == "1":
            moves.append(card_to_slot("succ", slot))
    return moves


def apply_to_number(f, data, n):
    """Moves that apply slot f's field to the number n, built in slot data
    (which must be slot 0: get reads slot zero)."""
    return number(data, n) + [card_to_slot("K", f), card_to_slot("S", f),
                              slot_to_card(f, "get"), slot_to_card(f, "zero")]


def program(rng):
    f = rng.choice([1, 2, 3])
    kind = rng.choice(["attack", "attack", "help", "revive", "zombie"])
    moves = [card_to_slot("put", f), slot_to_card(f, kind)]
    if kind in ("attack", "help"):
        payer = rng.randrange(16, 256)
        target = rng.randrange(256) if kind == "attack" else rng.randrange(16, 256)
        amount = rng.choice([100, 1000, 3000, 6000])
        for n in (payer, target, amount):
            moves += apply_to_number(f, 0, n)
    elif kind == "revive":
        moves += apply_to_number(f, 0, rng.randrange(256))
    else:
        moves += apply_to_number(f, 0, rng.randrange(256))
        moves.append(slot_to_card(f, rng.choice(["put", "I", "inc", "dec"])))
    return moves


def main():
    options = {"seed": "1", "turns": "0"}
    args = sys.argv[1:]
    while args and args[0].startswith("--"):
        name, value = args.pop(0)[2:].split("=", 1)
        options[name] = value
    player = int(args[0])
    turns = int(options["turns"])
    rng = random.Random(int(options["seed"]) * 2 + player)
    out, inp = sys.stdout, sys.stdin
    pending = []

    def receive():
        for _ in range(3):
            if not inp.readline():
                sys.exit(0)

    n = 0
    while turns == 0 or n < turns:
        if player == 1:
            receive()
        if not pending:
            if rng.random() < 0.5:
                pending = program(rng)
            else:
                slot = rng.randrange(4, 12) if rng.random() < 0.85 else rng.randrange(256)
                card = rng.choice(CARDS)
                pending = [card_to_slot(card, slot) if rng.random() < 0.5 else slot_to_card(slot, card)]
        out.write(pending.pop(0))
        out.flush()
        if player == 0:
            receive()
        n += 1
    out.write("stop\n")
    out.flush()
    while inp.read(65536):
        pass


main()
