#!/usr/bin/env python3
"""The ladder's pages in headless Chromium, against a ladder that really plays.

    chromium_ladder_test.py SLOTLADDER PLAYERS_DIR OUT_DIR

Starts `slotladder serve --workers 2` on a free loopback port with the
example players submitted, and drives Chromium through chromedriver
(webdriver.py):
  - the leaderboard shows a new result within 2 s, with no reload;
  - a replay link of the games page opens the viewer at that game;
  - a submission the ladder refuses shows the API's error, and a version
    that fails its check game shows its standard error, as text;
  - text written by bots and authors (a bot and an author named
    <img src=x onerror=...>, markup in standard error) runs nothing and is
    shown literally;
  - the finals (idle and winner, frozen for one pair) show their cross
    table and ranking;
  - no page scrolls sideways at a phone's width;
  - the server ends promptly on SIGTERM with a live page still following it;
  - a private ladder's pages read with the token given them, poll instead of
    following the stream, and open the viewer through their cookie.
With LADDER_PAGES_SHOTS=DIR it also writes screenshots of each page at
desktop and phone widths there. Without Chromium or chromedriver (and no way
to install them) the test fails.
"""
import hashlib
import json
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver import Browser, Failure, main_guard  # noqa: E402

HOSTILE = "<img src=x onerror=window.__xss=1>"
# Markup standard error might hold: an element with a handler, a script, and
# the end of a block the page's own markup might have used.
STDERR_MARK = f"bad bot says {HOSTILE}<script>window.__xss=2</script></pre>"


def check(ok, what):
    if not ok:
        raise Failure(what)
    print(f"ok: {what}")


class Ladder:
    def __init__(self, slotladder, data, *extra):
        self.slotladder, self.data = slotladder, data
        self.reader = None  # the token reads send, on a private ladder
        self.proc = subprocess.Popen([slotladder, "serve", "--data", data, "--listen", "127.0.0.1:0", "--workers", "2",
                                      *extra],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if "serving http://" not in line:
            self.proc.kill()
            raise Failure(f"slotladder serve did not start: {line!r}")
        self.url = line.split("serving ")[1].split("/api/")[0]

    def token(self, role, name):
        return subprocess.run([self.slotladder, "admin", "token", "--data", self.data, "--role", role, "--name", name],
                              check=True, capture_output=True, text=True).stdout.strip()

    def get(self, path):
        headers = {"Authorization": f"Bearer {self.reader}"} if self.reader else {}
        with urllib.request.urlopen(urllib.request.Request(self.url + path, headers=headers), timeout=30) as res:
            return json.load(res)

    def submit(self, token, bot, cmd, path):
        boundary = uuid.uuid4().hex
        parts = []
        for name, value in (("bot", bot), ("cmd", cmd)):
            parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n{value}\r\n'.encode())
        with open(path, "rb") as f:
            content = f.read()
        parts.append(f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="{os.path.basename(path)}"\r\n'
                     f"Content-Type: application/octet-stream\r\n\r\n".encode() + content + b"\r\n")
        parts.append(f"--{boundary}--\r\n".encode())
        req = urllib.request.Request(self.url + "/api/versions", data=b"".join(parts), method="POST",
                                     headers={"Authorization": f"Bearer {token}",
                                              "Content-Type": f"multipart/form-data; boundary={boundary}"})
        with urllib.request.urlopen(req, timeout=30) as res:
            return json.load(res)

    def stop(self, timeout):
        """SIGTERM; the exit status, or None when it did not end in time."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None


def wait(what, probe, timeout=60.0, every=0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(every)


def newest_game(ladder):
    games = ladder.get("/api/games?limit=1")["games"]
    return games[0]["game"] if games else 0


def check_live_leaderboard(b, ladder):
    b.open(ladder.url + "/")
    b.wait_for("return document.querySelectorAll('#board tbody tr').length >= 2", "the leaderboard's rows")
    b.script("window.__loadedOnce = 'yes'")
    for _ in range(2):
        before = newest_game(ladder)
        seen = wait("a new result", lambda: newest_game(ladder) > before, timeout=90, every=0.05)
        at = time.monotonic()
        total = sum(v["games"] for v in ladder.get("/api/leaderboard")["versions"])
        shown = b.wait_for(
            "const cells = [...document.querySelectorAll('#board tbody tr td:nth-child(6)')];"
            f"const sum = cells.reduce((n, td) => n + Number(td.textContent), 0); return sum >= {total} ? sum : 0",
            "the leaderboard to show the new result", timeout=5)
        took = time.monotonic() - at
        check(took <= 2.0, f"the leaderboard showed a new result ({shown} rated games in all) {took:.2f} s after it was accepted")
        check(b.script("return window.__loadedOnce") == "yes", "the leaderboard changed with no reload")
    mode = b.script("return document.getElementById('status').textContent")
    check(mode.endswith("· live"), f"the leaderboard follows /api/events (status: {mode!r})")
    b.click('#board th[data-key="rating"] button')
    ratings = b.script("return [document.querySelector('#board th[data-key=\"rating\"]').getAttribute('aria-sort'),"
                       " ...[...document.querySelectorAll('#board tbody tr td:nth-child(5)')]"
                       ".map((td) => parseFloat(td.textContent))]")
    check(ratings[0] == "descending" and ratings[1:] == sorted(ratings[1:], reverse=True),
          f"the leaderboard sorts by a column it is told to ({ratings})")
    b.type("#author", "nobody")
    rows = b.script("return document.querySelectorAll('#board tbody tr').length")
    b.script("const a = document.getElementById('author'); a.value = 'hou'; a.dispatchEvent(new Event('input'))")
    kept = b.script("return document.querySelectorAll('#board tbody tr').length")
    check(rows == 0 and kept >= 2, f"the leaderboard filters by author ({rows} rows by 'nobody', {kept} by 'hou')")


SHORTEST_REPLAY = (
    "let best = null;"
    "for (const a of document.querySelectorAll('#games tbody tr a[href$=\"/viewer\"]')) {"
    "  const tr = a.closest('tr'), turn = /at turn (\\d+)/.exec(tr.textContent);"
    "  if (turn && Number(turn[1]) < 5000 && (!best || Number(turn[1]) < best.turn))"
    "    best = {game: Number(tr.dataset.game), turn: Number(turn[1])};"
    "}"
    "return best ? best.game : 0")


def open_short_replay(b, ladder):
    """Opens the games page until it lists a short game with a replay, and
    clicks its replay link; that game's number."""
    deadline = time.monotonic() + 90
    while True:
        b.open(ladder.url + "/games")
        b.wait_for("return document.querySelectorAll('#games tbody tr').length", "the games page's rows")
        game = b.script(SHORTEST_REPLAY)
        if game:
            break
        if time.monotonic() > deadline:
            raise Failure("no short game with a replay on the games page within 90 s")
        time.sleep(2)
    b.click(f'#games tbody tr[data-game="{game}"] a[href$="/viewer"]')
    b.wait_for(f"return location.pathname === '/games/{game}/viewer'", "the viewer's address")
    return game


def check_replay_link(b, ladder):
    # The shortest game shown with a replay: a game of 100,000 turns is a
    # replay of megabytes, which only slows the test.
    game = open_short_replay(b, ladder)
    cells = b.wait_for("return document.querySelectorAll('#grid-0 div').length", "the viewer's board")
    check(cells == 256, f"the replay link opened the viewer, its script running under the page's policy ({cells} slots)")
    with urllib.request.urlopen(f"{ladder.url}/api/games/{game}/replay", timeout=30) as res:
        first = json.loads(res.read().decode().split("\n")[0])
    shown = b.script("return [document.getElementById('name-0').textContent, document.getElementById('name-1').textContent,"
                     " document.getElementById('game-info').textContent]")
    bots = {v["version"]: v["bot"] for v in ladder.get("/api/leaderboard")["versions"]}
    named = [f"{bots[sha]} ({sha[:10]})" for sha in first["players"]]
    check(shown[:2] == named and f"seed {first['seed']}" in shown[2],
          f"the viewer shows game {game}'s replay (its players {named} and seed {first['seed']})")
    shots = os.environ.get("LADDER_PAGES_SHOTS")
    for width in (1280, 390):
        b.size(width, 900)
        time.sleep(0.5)
        wide = b.script("return [document.documentElement.scrollWidth, window.innerWidth]")
        check(wide[0] <= wide[1], f"the viewer at {width} px does not scroll sideways ({wide[0]} ≤ {wide[1]})")
        if shots:
            b.screenshot(os.path.join(shots, f"viewer-{width}.png"))
    b.size(1280, 900)


def check_submissions(b, ladder, evil_token, out):
    b.open(ladder.url + "/submit")
    script = os.path.join(out, "evil")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' '{STDERR_MARK}' >&2\nexit 3\n")
    os.chmod(script, 0o755)
    # Refused by the API itself (the bot is another author's): its error,
    # as the API words it.
    b.type("#bot", "idle")
    b.type("#cmd", "./evil")
    b.type("#file", script)
    b.type("#token", evil_token)
    b.click("#send")
    refusal = b.wait_for("const p = document.getElementById('problem'); return p.hidden ? '' : p.textContent",
                         "the refusal of a bad bot name")
    check("idle" in refusal and "author" in refusal, f"a refused submission shows the API's error ({refusal!r})")
    # Played and rejected: the end of its standard error, literally.
    b.script("document.getElementById('bot').value = ''")
    b.type("#bot", "evil")
    b.click("#send")
    state = b.wait_for("const s = document.getElementById('outcome-state').textContent;"
                       "return s.startsWith('Rejected') ? s : ''", "the check game's rejection", timeout=120)
    check(True, f"a failed check game shows its rejection ({state!r})")
    stderr = b.script("return document.getElementById('stderr').textContent")
    check(STDERR_MARK in stderr, "the rejected version's standard error is shown literally")
    check(b.script("return document.querySelectorAll('main img, main script').length") == 0 and
          b.script("return window.__xss === undefined"), "markup in standard error ran nothing")


def check_hostile_names(b, ladder):
    """A version whose bot and author are named with markup, put straight in
    the database (the API refuses such a bot name; a page must not rely on it)."""
    sha = hashlib.sha256(b"hostile").hexdigest()
    now = time.time()
    db = sqlite3.connect(os.path.join(ladder.data, "ladder.db"), timeout=30)
    with db:
        db.execute("INSERT INTO versions(sha, bot, author, cmd, file_name, kind, state, created, rating, rd, volatility,"
                   " rated_at, games, activated) VALUES (?, ?, ?, ?, 'x', 'file', 'retired', ?, 2500, 30, 0.06, ?, 0, ?)",
                   (sha, HOSTILE, HOSTILE, f"./x {HOSTILE}", now, now, now))
        # Active only now: retired, the matchmaker never pairs it while the row is written.
        db.execute("UPDATE versions SET state = 'active' WHERE sha = ?", (sha,))
    db.close()
    b.open(ladder.url + "/")
    row = f'#board tbody tr[data-version="{sha}"]'
    b.wait_for(f"return document.querySelector('{row}')", "the hostile version's row")
    texts = b.script(f"return [...document.querySelectorAll('{row} td')].map((td) => td.firstChild.textContent)")
    check(texts[1] == HOSTILE and texts[3] == HOSTILE, "a bot and an author named with markup are shown as text")
    b.open(ladder.url + "/bots/" + urllib.request.quote(HOSTILE, safe=""))
    named = b.wait_for("return document.querySelector('main h1').textContent.includes(arguments[0])"
                       .replace("arguments[0]", json.dumps(HOSTILE)), "the bot page's heading to name it")
    check(named, "the bot page names it as text")
    for path in ("/", "/games", "/bots/" + urllib.request.quote(HOSTILE, safe="")):
        b.open(ladder.url + path)
        time.sleep(0.5)
        check(b.script("return window.__xss === undefined && document.querySelectorAll('img').length === 0"),
              f"{path}: nothing written by a bot or an author ran")


def check_private(slotladder, players):
    """A private ladder (serve --private): the pages ask for a token, read
    with it, follow the ladder by polling (a stream takes no token), and a
    replay link opens the viewer through the cookie the pages set."""
    with tempfile.TemporaryDirectory(prefix="ladder-pages-private-") as data:
        ladder = Ladder(slotladder, data, "--private")
        try:
            house = ladder.token("author", "house")
            ladder.reader = house
            for bot in ("idle", "winner"):
                ladder.submit(house, bot, f"./{bot}", os.path.join(players, bot))
            wait("a rated game", lambda: any(g["replay"] for g in ladder.get("/api/games?limit=5")["games"]), timeout=90)
            try:
                urllib.request.urlopen(ladder.url + "/api/leaderboard", timeout=30).close()
                raise Failure("a private ladder answered a read without a token")
            except urllib.error.HTTPError as e:
                check(e.code == 401, f"a private ladder refuses a read without a token ({e.code})")
            with Browser(width=1280, height=900) as b:
                b.open(ladder.url + "/")
                b.wait_for("return document.getElementById('reader-token')", "the page to ask for a token")
                b.type("#reader-token", house)
                b.click("#problem button")
                b.wait_for("return document.querySelectorAll('#board tbody tr').length >= 2", "the private leaderboard")
                b.script("window.__loadedOnce = 'yes'")
                games = b.script("return [...document.querySelectorAll('#board tbody tr td:nth-child(6)')]"
                                 ".reduce((n, td) => n + Number(td.textContent), 0)")
                b.wait_for("return [...document.querySelectorAll('#board tbody tr td:nth-child(6)')]"
                           f".reduce((n, td) => n + Number(td.textContent), 0) > {games}", "a polled update", timeout=30)
                status = b.script("return document.getElementById('status').textContent")
                check(status.endswith("refreshed every few seconds") and b.script("return window.__loadedOnce") == "yes",
                      f"a private ladder's leaderboard, read with the token given, updates by polling ({status!r})")
                game = open_short_replay(b, ladder)
                cells = b.wait_for("return document.querySelectorAll('#grid-0 div').length", "the private viewer's board")
                check(cells == 256, "a private ladder's replay link opens the viewer with the token's cookie")
                try:
                    urllib.request.urlopen(f"{ladder.url}/games/{game}/viewer", timeout=30).close()
                    raise Failure("a private ladder's viewer opened without a token")
                except urllib.error.HTTPError as e:
                    check(e.code == 401, f"a private ladder's viewer refuses a reader with no token ({e.code})")
        finally:
            ladder.stop(timeout=90)


def check_finals(b, ladder, admin):
    board = {v["bot"]: v["version"] for v in ladder.get("/api/leaderboard")["versions"]}
    req = urllib.request.Request(ladder.url + "/api/admin/freeze", method="POST",
                                 data=json.dumps({"versions": [board["winner"], board["idle"]], "pairs": 1}).encode(),
                                 headers={"Authorization": f"Bearer {admin}", "Content-Type": "application/json"})
    urllib.request.urlopen(req, timeout=30).close()
    wait("the finals to be played", lambda: ladder.get("/api/finals")["matches_left"] == 0, timeout=90)
    b.open(ladder.url + "/finals")
    rows = b.wait_for("const rows = [...document.querySelectorAll('#cross tbody tr')];"
                      "return rows.length === 2 ? rows.map((tr) => [...tr.children].map((c) => c.textContent)) : null",
                      "the finals' cross table")
    # In the finals' own order: each row's points against the other.
    against = {row[0]: [cell for cell in row[1:] if cell != "·"] for row in rows}
    check(against == {"winner": ["2/2"], "idle": ["0/2"]}, f"the finals' cross table shows their games ({rows})")
    ranked = b.script("return [...document.querySelectorAll('#ranking tbody tr td:nth-child(2)')].map((td) => td.textContent)")
    check(ranked == ["winner", "idle"], f"the finals' ranking puts the winner first ({ranked})")


def check_phone_width(b, ladder, shots):
    pages = ["/", "/games", "/submit", "/finals"]
    for width in (1280, 390):
        b.size(width, 900)
        for path in pages:
            b.open(ladder.url + path)
            b.wait_for("return document.readyState === 'complete'", f"{path} to load")
            time.sleep(0.8)
            wide = b.script("return [document.documentElement.scrollWidth, window.innerWidth]")
            check(wide[0] <= wide[1], f"{path} at {width} px does not scroll sideways ({wide[0]} ≤ {wide[1]})")
            if shots:
                height = b.script("return document.documentElement.scrollHeight")
                b.size(width, min(max(height, 400) + 140, 2400))
                name = (path.strip("/") or "leaderboard") + f"-{width}.png"
                b.screenshot(os.path.join(shots, name))
                b.size(width, 900)


def run():
    slotladder, players, out = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    shots = os.environ.get("LADDER_PAGES_SHOTS")
    if shots:
        os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="ladder-pages-") as data:
        ladder = Ladder(slotladder, data)
        try:
            admin = ladder.token("admin", "admin")
            house = ladder.token("author", "house")
            evil = ladder.token("author", HOSTILE)
            # Two bots whose games are short (one never moves): results come
            # every second or two, and each replay is small.
            for bot in ("idle", "winner"):
                ladder.submit(house, bot, f"./{bot}", os.path.join(players, bot))
            wait("two active versions", lambda: len(ladder.get("/api/leaderboard")["versions"]) >= 2, timeout=120)
            with Browser(width=1280, height=900) as b:
                check_live_leaderboard(b, ladder)
                check_replay_link(b, ladder)
                check_submissions(b, ladder, evil, out)
                if shots:
                    b.screenshot(os.path.join(shots, "submit-rejected-1280.png"))
                check_finals(b, ladder, admin)
                check_phone_width(b, ladder, shots)
                check_hostile_names(b, ladder)
                # A page still following the ladder live when it stops.
                b.open(ladder.url + "/")
                b.wait_for("return document.getElementById('status').textContent.endsWith('· live')", "a live page")
                started = time.monotonic()
                # It finishes the games being played first; a stream that
                # held its thread would keep it from ending at all.
                status = ladder.stop(timeout=90)
                check(status == 0, f"slotladder serve ended on SIGTERM with a live page open, in "
                                   f"{time.monotonic() - started:.1f} s (status {status})")
        finally:
            ladder.stop(timeout=15)
    check_private(slotladder, players)


if __name__ == "__main__":
    main_guard(run)
    print("all ladder page checks passed")
