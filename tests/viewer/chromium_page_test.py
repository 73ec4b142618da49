#!/usr/bin/env python3
"""The replay page end to end, in headless Chromium.

    chromium_page_test.py WRITE_REPLAY_PAGE FIXTURES_DIR OUT_DIR

For each fixture replay it writes the page, opens it at a turn (#turn=N), and
compares the vitality grids of the DOM with the board computed here from the
replay's lines, and the verdict shown at the end with the replay's end line.
The DOM is that of a copy with a probe (page_probe.py), which also tells the
reading the page opened with.
The pages and screenshots stay in OUT_DIR. Chromium is installed when missing
(Debian); when it cannot be installed or started, the test fails and says so.
"""
import html.parser
import json
import os
import shutil
import subprocess
import sys
import tempfile

from page_probe import probed_copy

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def find_chromium():
    chromium = shutil.which("chromium")
    if chromium is None:
        print("chromium is missing: installing it")
        subprocess.run(["bash", "-c", 'source scripts/deps chromium'], cwd=SOURCE_DIR, check=False)
        chromium = shutil.which("chromium")
    if chromium is None:
        fail("Chromium is not installed and could not be installed (apt-get install chromium)")
    return chromium


def run_chromium(chromium, url, *args):
    """Chromium's standard output for one headless run of url."""
    with tempfile.TemporaryDirectory() as profile:
        argv = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                "--window-size=1280,900", *args, url]
        if os.geteuid() == 0:
            argv.insert(1, "--no-sandbox")  # Chromium refuses to run as root with its sandbox
        try:
            proc = subprocess.run(argv, capture_output=True, timeout=180)
        except subprocess.TimeoutExpired:
            fail(f"Chromium did not finish with {url} within 180 seconds")
    if proc.returncode != 0:
        fail(f"Chromium could not be started or failed (status {proc.returncode}): {proc.stderr.decode()[-2000:]}")
    return proc.stdout.decode()


class PageReader(html.parser.HTMLParser):
    """Collects the grids' data-v values and the text of elements by id."""

    def __init__(self):
        super().__init__()
        self.grids = {"grid-0": [], "grid-1": []}
        self.texts = {}
        self.hidden = set()
        self.images = 0
        self.stack = []  # ids of the open elements (None for those without)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "img":
            self.images += 1
        parent = self.stack[-1] if self.stack else None
        if tag == "div" and parent in self.grids:
            self.grids[parent].append(int(attrs["data-v"]))
        if "id" in attrs and "hidden" in attrs:
            self.hidden.add(attrs["id"])
        if tag not in ("br", "img", "input", "meta", "path"):
            self.stack.append(attrs.get("id"))

    def handle_endtag(self, tag):
        if tag not in ("br", "img", "input", "meta", "path") and self.stack:
            self.stack.pop()

    def handle_data(self, data):
        for element in self.stack:
            if element is not None:
                self.texts[element] = self.texts.get(element, "") + data


def read_page(dom):
    reader = PageReader()
    reader.feed(dom)
    return reader


def expected_board(lines, turn):
    """The vitalities after every move of turns 1..turn, from the change lists."""
    vit = [[10000] * 256, [10000] * 256]
    for o in lines:
        if "board" in o and o["board"] <= turn:
            vit = [list(side) for side in o["v"]]
        if "t" in o and o["t"] <= turn:
            for side, slot, vitality, *_ in o.get("z", []) + o.get("c", []):
                vit[side][slot] = vitality
    return vit


def check_page(chromium, page, replay, turn, screenshot=None, first_view="whole"):
    # Not splitlines(): it would also split at U+2028 inside a string.
    lines = [json.loads(line) for line in replay.split("\n") if line]
    url = f"file://{page}#turn={turn}"
    # The DOM of the page with the probe that tells its first view; the
    # screenshot is of the page as written.
    dom = run_chromium(chromium, f"file://{probed_copy(page)}#turn={turn}", "--dump-dom")
    got = read_page(dom)
    where = f"{os.path.basename(page)}#turn={turn}"
    if f'data-first-view="{first_view}"' not in dom:
        fail(f"{where}: the page did not take the {first_view} reading for its first view")
    if len(got.grids["grid-0"]) != 256 or len(got.grids["grid-1"]) != 256:
        fail(f"{where}: the page has no two grids of 256 slots (did its script run?)")
    want = expected_board(lines, turn)
    for side in (0, 1):
        for slot in range(256):
            if got.grids[f"grid-{side}"][slot] != want[side][slot]:
                fail(f"{where}: player {side} slot {slot} shows {got.grids[f'grid-{side}'][slot]}, "
                     f"the replay says {want[side][slot]}")
    last_turn = max(o["t"] for o in lines if "t" in o)
    end = next((o["end"] for o in lines if "end" in o), None)
    verdict = got.texts.get("verdict", "")
    if turn < last_turn:
        if "verdict" not in got.hidden or verdict:
            fail(f"{where}: a verdict is shown before the end: {verdict!r}")
    elif end is not None:
        if verdict != end["verdict"]:
            fail(f"{where}: the verdict shown is {verdict!r}, the replay's is {end['verdict']!r}")
    elif "cut short" not in verdict:
        fail(f"{where}: the end of a replay without an end line does not say it was cut short: {verdict!r}")
    if "problems" not in got.hidden:
        fail(f"{where}: the page reports problems: {got.texts.get('problems')!r}")
    header = lines[0]
    for side in (0, 1):
        if got.texts.get(f"name-{side}") != header["players"][side]:
            fail(f"{where}: player {side}'s name shows as {got.texts.get(f'name-{side}')!r}")
    if got.images:
        fail(f"{where}: text from the replay became markup ({got.images} img elements)")
    if screenshot:
        run_chromium(chromium, url, f"--screenshot={screenshot}")
        if not os.path.getsize(screenshot):
            fail(f"{where}: the screenshot is empty")
    print(f"ok: {where}: both grids, the verdict and the names as in the replay")


def main():
    writer, fixtures, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    chromium = find_chromium()
    cases = [("scripted", 4, True), ("scripted", 10, True), ("hostile_text", 1, False), ("hostile_text", 2, True)]
    for name, turn, shoot in cases:
        replay_file = os.path.join(fixtures, f"{name}.jsonl")
        page = os.path.join(out, f"{name}.html")
        subprocess.run([writer, replay_file, page], check=True)
        with open(replay_file, encoding="utf-8") as f:
            replay = f.read()
        screenshot = os.path.join(out, f"{name}-turn{turn}.png") if shoot else None
        check_page(chromium, os.path.abspath(page), replay, turn, screenshot)
    # A replay long enough for the quick first view, shown at both sides of a
    # board line and at its end.
    synthetic = os.path.join(out, "long.jsonl")
    with open(synthetic, "w", encoding="utf-8") as f:
        subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "synthetic_replay.js"),
                        "26000", "3"], stdout=f, check=True)
    page = os.path.join(out, "long.html")
    subprocess.run([writer, synthetic, page], check=True)
    with open(synthetic, encoding="utf-8") as f:
        replay = f.read()
    for turn in (12999, 13000, 26000):
        check_page(chromium, os.path.abspath(page), replay, turn, first_view="quick")
    print(f"pages and screenshots in {out}")


if __name__ == "__main__":
    main()
