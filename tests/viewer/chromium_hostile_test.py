#!/usr/bin/env python3
"""Hostile text in both pages, in headless Chromium: shown, never run.

    chromium_hostile_test.py WRITE_REPLAY_PAGE WRITE_REPORT_PAGE OUT_DIR

The replay page: a replay long enough for the quick first view, in the form
slotarena writes, with one move line that repeats a key after its first bytes
(an <img> whose onerror would mark the page). The page must fall back to the
whole reading, show no element made from that text, and run nothing.
The report page: failures whose standard error file is named `javascript:...`,
an absolute path or one leading out of the run folder. None may become a
link; a probe clicks every link that would not open a file, so a
`javascript:` link would mark the page. Every link left must lead into the
run folder.
Without Chromium the test fails (chromium_page_test.find_chromium).
"""
import html
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium_page_test import fail, find_chromium, read_page, run_chromium  # noqa: E402
from page_probe import probed_copy  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RAN = "document.body.dataset.ran=1"
IMG = f"<img src=x onerror={RAN}>"


def with_key(line, key):
    return line[:-1] + "," + key + "}"


def hostile_replays(out):
    """(name, replay file, turn to open at) for each hostile long replay."""
    lines = subprocess.run(["node", os.path.join(HERE, "synthetic_replay.js"), "26000", "5"], check=True,
                           capture_output=True, text=True).stdout.split("\n")[:-1]
    later = next(i for i, line in enumerate(lines) if line.startswith('{"t":20000,"p":0,'))
    cases = [
        ("first-move-turn", 1, with_key(lines[1], json.dumps({"t": IMG})[1:-1]), 0),
        ("first-move-player", 1, with_key(lines[1], json.dumps({"p": f'0">{IMG}'})[1:-1]), 0),
        ("later-move-turn", later, with_key(lines[later], json.dumps({"t": IMG})[1:-1]), 20000),
    ]
    for name, at, line, turn in cases:
        path = os.path.join(out, f"hostile-{name}.jsonl")
        with open(path, "w", encoding="utf-8") as f:
            f.write("\n".join(line if i == at else l for i, l in enumerate(lines)) + "\n")
        yield name, path, turn


def check_replay_page(chromium, writer, name, replay, turn, out):
    page = os.path.abspath(os.path.join(out, f"hostile-{name}.html"))
    subprocess.run([writer, replay, page], check=True)
    dom = run_chromium(chromium, f"file://{probed_copy(page)}#turn={turn}", "--dump-dom")
    got = read_page(dom)
    where = f"replay {name}#turn={turn}"
    if len(got.grids["grid-0"]) != 256 or len(got.grids["grid-1"]) != 256:
        fail(f"{where}: the page has no two grids of 256 slots (did its script run?)")
    if 'data-ran="1"' in dom:
        fail(f"{where}: a script from the replay ran")
    if got.images:
        fail(f"{where}: text from the replay became markup ({got.images} img elements)")
    if 'data-first-view="whole"' not in dom:
        fail(f"{where}: the page kept the quick first view of a line the whole reading takes otherwise")
    if "problems" in got.hidden:
        fail(f"{where}: the page does not report the line the whole reading skipped")
    print(f"ok: {where}: read whole, the line shown as a problem, nothing ran")


# The report page's probe: after show(), the links' targets are written on
# the body, and every link that would not open a file is clicked (a file
# would replace the page; the test checks those by their targets).
REPORT_ENTRY = b'load("report/view.js").show();'
REPORT_PROBE = (b'load("report/view.js").show();\n'
                b'  const links = [...document.querySelectorAll("a")];\n'
                b'  document.body.dataset.links = JSON.stringify(links.map((a) => a.href));\n'
                b'  for (const a of links) if (a.protocol !== "file:") a.click();')


def report_data():
    players = [{"name": IMG, "games": 2, "wins": 1, "draws": 0, "losses": 1, "score": 0.5, "rating": 0,
                "rating_low": -100, "rating_high": 100, "losses_by": {}},
               {"name": "b", "games": 2, "wins": 1, "draws": 0, "losses": 1, "score": 0.5, "rating": 0,
                "rating_low": -100, "rating_high": 100, "losses_by": {}}]
    stderr_files = [f"javascript:{RAN}", f"JavaScript:{RAN}", "/etc/passwd", "../../etc/passwd",
                    "//localhost/etc/passwd", "stderr/../../x.txt", "stderr/game1-seat0.txt"]
    failures = [{"player": IMG, "game": i, "failure": "crash", "signal": None, "stderr": s,
                 "replay": f"replays/game-{i}.jsonl"} for i, s in enumerate(stderr_files)]
    # As the arena writes an unlinkable name: in stderr_text.
    failures.append({"player": "b", "game": 9, "failure": "crash", "signal": None, "stderr": None,
                     "stderr_text": f"javascript:{RAN}", "replay": None})
    report = {"format": "slotarena-report", "version": 1, "kind": "tournament", "plan_hash": "0", "games_planned": 2,
              "games_played": 2, "distinct_games": 2, "repeats_warning": False, "players": players,
              "cross": {"points": [[None, 1], [1, None]], "games": [[0, 2], [2, 0]]}}
    # The page in the run folder itself, as `report DIR --html DIR/report.html`
    # writes it: the links have no folder before them.
    return {"report": report, "run_link": "", "failures": failures}, stderr_files


def check_report_page(chromium, writer, out):
    data, stderr_files = report_data()
    run = os.path.abspath(os.path.join(out, "hostile-run"))
    os.makedirs(run, exist_ok=True)
    data_file = os.path.join(out, "hostile-report.json")
    with open(data_file, "w", encoding="utf-8") as f:
        json.dump(data, f)
    page = os.path.join(run, "report.html")
    subprocess.run([writer, data_file, page], check=True)
    with open(page, "rb") as f:
        text = f.read()
    if text.count(REPORT_ENTRY) != 1:
        fail(f"{page} does not end its script with {REPORT_ENTRY.decode()}: the probe has no place")
    probed = page.replace(".html", ".probed.html")
    with open(probed, "wb") as f:
        f.write(text.replace(REPORT_ENTRY, REPORT_PROBE))
    dom = run_chromium(chromium, f"file://{probed}", "--dump-dom")
    got = read_page(dom)
    if 'data-ran="1"' in dom:
        fail("report: a standard error file named javascript:... ran when its link was clicked")
    if got.images:
        fail(f"report: text from the run became markup ({got.images} img elements)")
    marker = 'data-links="'
    if marker not in dom:
        fail("report: the probe did not run (did the page's script fail?)")
    links = json.loads(html.unescape(dom[dom.index(marker) + len(marker):].split('"', 1)[0]))
    run = f"file://{run}/"
    outside = [link for link in links if not link.startswith(run)]
    if outside:
        fail(f"report: links that lead out of the run folder: {outside}")
    want = {f"{run}stderr/game1-seat0.txt"} | {f"{run}replays/game-{i}.jsonl" for i in range(len(stderr_files))}
    if set(links) != want:
        fail(f"report: the links are {sorted(links)}, not {sorted(want)}")
    texts = got.texts.get("failures", "")
    for name in stderr_files[:-1]:
        if name not in texts:
            fail(f"report: the unlinkable standard error file {name!r} is not shown as text")
    print(f"ok: report: {len(stderr_files) - 1} unlinkable standard error files shown as text, nothing ran")


def main():
    replay_writer, report_writer, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    chromium = find_chromium()
    for name, replay, turn in hostile_replays(out):
        check_replay_page(chromium, replay_writer, name, replay, turn, out)
    check_report_page(chromium, report_writer, out)
    print(f"pages in {out}")


if __name__ == "__main__":
    main()
