#!/usr/bin/env python3
"""slotarena's pages end to end, in headless Chromium.

    chromium_arena_test.py SLOTARENA EXAMPLES_DIR FIXTURES_DIR OUT_DIR

The replay page made by `slotarena replay --html` from the golden replay of a
scripted match, opened at a turn and at its end (grids and verdict compared
with the replay); and the report page made by `slotarena report --html` for a
real duel of the example players (rating table rows, cross table and the Elo
plot). Pages and screenshots stay in OUT_DIR. Without Chromium it fails.
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium_page_test import check_page, fail, find_chromium, read_page, run_chromium  # noqa: E402


def replay_page(chromium, slotarena, fixtures, out):
    replay_file = os.path.join(fixtures, "replays", "match.jsonl")
    page = os.path.abspath(os.path.join(out, "match.html"))
    subprocess.run([slotarena, "replay", replay_file, "--check", "--html", page], check=True)
    with open(replay_file, encoding="utf-8") as f:
        replay = f.read()
    check_page(chromium, page, replay, 47, os.path.join(out, "match-turn47.png"))
    check_page(chromium, page, replay, 95)


def report_page(chromium, slotarena, examples, out):
    run = os.path.join(out, "duel-run")
    shutil.rmtree(run, ignore_errors=True)
    players = [os.path.join(examples, "winner"), os.path.join(examples, "random")]
    subprocess.run([slotarena, "duel", *players, "-n", "1", "-j", "2", "--seed", "5", "--out", run,
                    "--sprt", "elo0=0,elo1=10"], check=True, stdout=subprocess.DEVNULL)
    page = os.path.abspath(os.path.join(out, "report.html"))
    subprocess.run([slotarena, "report", run, "--html", page], check=True)
    dom = run_chromium(chromium, f"file://{page}", "--dump-dom")
    got = read_page(dom)
    # A duel names its players by their programs' file names.
    for name in (os.path.basename(p) for p in players):
        if dom.count(f">{name}<") < 3:  # the rating table, the cross table's row and its column
            fail(f"report: player {name} is not in the rating and cross tables")
    if dom.count('<rect class="range"') != 2:
        fail("report: the rating table has no interval bar for each player")
    if 'class="line"' not in dom or "<polyline" not in dom:
        fail("report: the duel's Elo plot is missing")
    # A duel won (or lost) in every game has only a bound on one side: the
    # plot draws it as an arrow, and only then.
    with open(os.path.join(run, "report.json"), encoding="utf-8") as f:
        perfect = json.load(f)["duel"]["trinomial"]["score"] in (0, 1)
    if ('class="open-bound"' in dom) != perfect:
        fail(f"report: the Elo plot's one-sided bound is {'missing' if perfect else 'drawn'} at this score")
    if "duel-panel" in got.hidden:
        fail("report: the duel panel is hidden")
    shot = os.path.join(out, "report.png")
    run_chromium(chromium, f"file://{page}", f"--screenshot={shot}")
    if not os.path.getsize(shot):
        fail("report: the screenshot is empty")
    print("ok: report page: both players rated with bars, cross table and the Elo plot")


def main():
    slotarena, examples, fixtures, out = sys.argv[1:5]
    os.makedirs(out, exist_ok=True)
    chromium = find_chromium()
    replay_page(chromium, slotarena, fixtures, out)
    report_page(chromium, slotarena, examples, out)
    print(f"pages and screenshots in {out}")


if __name__ == "__main__":
    main()
