#!/usr/bin/env python3
"""A bot's page and the admin page in headless Chromium, against a ladder
that really plays.

    chromium_bot_admin_test.py SLOTLADDER PLAYERS_DIR

Starts `slotladder serve --workers 2` with the example players idle and
winner, and drives Chromium through chromedriver (webdriver.py):
  - winner's page draws its version's rating chart, says in words where its
    history ended (and that agrees with the API's history, point for point),
    counts its head-to-head against idle, and lists games whose replay link
    opens the viewer at that game;
  - an author's token typed into the admin page gets the refusal and no
    data; the admin's token shows the workers, the queue and the tokens
    (never a token's secret), and revoking one there refuses it at once;
  - a bot that crashes in its rated games after writing markup to standard
    error: its page, opened before it played, shows the failure without a
    reload (the page is live), and the standard error as text, running
    nothing;
  - neither page scrolls sideways at a phone's width.
With LADDER_PAGES_SHOTS=DIR it writes screenshots of both pages at desktop
and phone widths there. Without Chromium or chromedriver (and no way to
install them) the test fails.
"""
import os
import re
import shutil
import sys
import tempfile
import time
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium_ladder_test import STDERR_MARK, Ladder, check, wait  # noqa: E402
from webdriver import Browser, Failure, main_guard  # noqa: E402


def shoot(b, shots, name, width):
    if not shots:
        return
    height = b.script("return document.documentElement.scrollHeight")
    b.size(width, min(max(height, 400) + 140, 3000))
    b.screenshot(os.path.join(shots, f"{name}-{width}.png"))
    b.size(width, 900)


def no_sideways_scroll(b, what, width):
    wide = b.script("return [document.documentElement.scrollWidth, window.innerWidth]")
    check(wide[0] <= wide[1], f"{what} at {width} px does not scroll sideways ({wide[0]} ≤ {wide[1]})")


def check_bot_page(b, ladder, shots):
    b.open(ladder.url + "/bots/winner")
    state = b.wait_for("return document.body.dataset.state", "the bot page's data")
    check(state == "ready", f"winner's page read its data (state {state!r})")
    check(b.script("return document.querySelectorAll('#versions svg.history polyline.line').length") == 1,
          "its version has a rating chart with a line")
    check(b.script("return document.querySelectorAll('#versions svg.history polygon.band').length") == 1,
          "and its ±2 RD band")
    summary = b.script("return document.querySelector('#versions p.summary').textContent")
    said = re.match(r"After (\d+) rated games: (\d+) ± (\d+)", summary)
    check(said is not None, f"the chart's text alternative says where the history ended ({summary!r})")
    games, rating, band = map(int, said.groups())
    # The history only grows: the point the page drew is still there.
    history = ladder.get("/api/bots/winner")["versions"][0]["history"]
    point = next((p for p in history if p["games"] == games), None)
    check(point is not None and round(point["rating"]) == rating and round(2 * point["rd"]) == band,
          f"and that is the API's history after {games} games ({point})")
    rows = b.script("return [...document.querySelectorAll('#head-to-head table tbody tr')]"
                    ".map((tr) => [...tr.children].map((td) => td.textContent))")
    check(len(rows) >= 1 and rows[0][0] == "idle", f"its head-to-head names idle ({rows[:1]})")
    played, won, drawn, lost = (int(x) for x in rows[0][1:5])
    check(played == won + drawn + lost and played >= 4, f"and counts the games against it ({played}: {won}/{drawn}/{lost})")
    link = b.script("const a = document.querySelector('#recent a[href$=\"/viewer\"]'); return a && a.getAttribute('href')")
    check(bool(link), f"its recent games link to their replays ({link})")
    for width in (1280, 390):
        # Opened at that width: the chart is drawn at the width it is shown at.
        b.size(width, 900)
        b.open(ladder.url + "/bots/winner")
        b.wait_for("return document.body.dataset.state === 'ready'", "the bot page's data")
        no_sideways_scroll(b, "the bot page", width)
        shoot(b, shots, "bot", width)
    b.size(1280, 900)
    b.open(ladder.url + "/bots/winner")
    b.wait_for(f"return document.querySelector('#recent a[href=\"{link}\"]')", "the replay link")
    b.click(f'#recent a[href="{link}"]')
    b.wait_for(f"return location.pathname === '{link}'", "the viewer's address")
    cells = b.wait_for("return document.querySelectorAll('#grid-0 div').length", "the viewer's board", timeout=60)
    check(cells > 0, f"the replay link opened the viewer at that game ({link})")


def status_of(ladder, path, token):
    req = urllib.request.Request(ladder.url + path, headers={"Authorization": f"Bearer {token}"})
    try:
        with urllib.request.urlopen(req, timeout=30) as res:
            return res.status
    except urllib.error.HTTPError as e:
        return e.code


def check_tokens(b, ladder, secrets, spare):
    names = b.script("return [...document.querySelectorAll('#tokens tbody tr')].map((tr) => tr.children[0].textContent)")
    check({"admin", "house", "spare"} <= set(names), f"the admin page lists the tokens ({names})")
    text = b.script("return document.getElementById('panels').textContent")
    check(not any(secret[3:] in text for secret in secrets), "and shows none of their secrets")
    check(status_of(ladder, "/api/leaderboard", spare) == 200, "the spare token works before it is revoked")
    row = "[...document.querySelectorAll('#tokens tbody tr')].find((tr) => tr.children[0].textContent === 'spare')"
    button = f"const r = {row}; return r && r.querySelector('button') && r.dataset.token"
    sid = b.wait_for(button, "the spare token's revoke button")
    b.click(f'#tokens button[data-token="{sid}"]')
    b.wait_for(f"return document.querySelector('#tokens button[data-token=\"{sid}\"]').textContent.startsWith('sure')",
               "the revoke button asking again")
    b.click(f'#tokens button[data-token="{sid}"]')
    said = b.wait_for("const o = document.getElementById('outcome'); return o.className === 'ok-box' && o.textContent",
                      "the revocation")
    check("revoked" in said and "spare" in said, f"the page says the token is revoked ({said!r})")
    check(status_of(ladder, "/api/leaderboard", spare) == 401, "and the ladder refuses it at once (401)")
    state = b.wait_for(f"const r = {row}; return r && r.children[5].textContent === 'revoked' && r.children[5].textContent",
                       "the token's row marked revoked")
    check(state == "revoked", "its row says so")


def check_admin_page(b, ladder, author, admin, shots, spare=None):
    b.open(ladder.url + "/admin")
    b.wait_for("return document.body.dataset.state === 'no-token'", "the admin page to ask for a token")
    b.type("#admin-token", author)
    b.click("#token-form button.main")
    refused = b.wait_for("const r = document.getElementById('refused'); return r.hidden ? '' : r.textContent",
                         "the refusal of an author's token")
    check("not an admin token" in refused, f"an author's token is refused ({refused!r})")
    check(b.script("return document.getElementById('panels').hidden"), "and the admin's panels stay hidden")
    shown = b.script("return document.querySelectorAll('#workers tbody tr, #queue tbody tr, #versions tbody tr').length")
    check(shown == 0, f"and no data reached the page ({shown} rows)")
    b.script("document.getElementById('admin-token').value = ''")
    b.type("#admin-token", admin)
    b.click("#token-form button.main")
    b.wait_for("return document.body.dataset.state === 'ready'", "the admin's data")
    workers = b.script("return [...document.querySelectorAll('#workers tbody tr')].map((tr) => tr.children[0].textContent)")
    check(len(workers) >= 1, f"the admin's token shows the workers ({workers})")
    queue = b.script("return document.getElementById('queue-summary').textContent")
    check(re.match(r"\d+ queued", queue) is not None, f"and the queue ({queue!r})")
    check(b.script("return sessionStorage.getItem('slotladder.admin-token')") == admin and
          b.script("return localStorage.length") == 0, "the token is kept in sessionStorage only")
    if spare:
        check_tokens(b, ladder, (author, admin, spare), spare)
    for width in (1280, 390):
        b.size(width, 900)
        time.sleep(0.5)
        no_sideways_scroll(b, "the admin page", width)
        shoot(b, shots, "admin", width)
    b.size(1280, 900)


def check_live_failure(b, ladder, house):
    """A bot whose check game passes (it moves once) and whose rated games it
    loses by a crash after writing markup to standard error."""
    out = tempfile.mkdtemp(prefix="ladder-crasher-")
    crasher = os.path.join(out, "crasher")
    with open(crasher, "w") as f:
        f.write("#!/bin/sh\n"
                "[ \"$1\" = 1 ] && { read a; read b; read c; }\n"
                "printf '2\\n0\\nzero\\n'\n"
                "read a; read b; read c\n"
                f"printf '%s\\n' '{STDERR_MARK}' >&2\n"
                "exit 3\n")
    os.chmod(crasher, 0o755)
    ladder.submit(house, "crasher", "./crasher", crasher)
    shutil.rmtree(out)
    b.open(ladder.url + "/bots/crasher")
    b.wait_for("return document.body.dataset.state === 'ready'", "the crasher's page")
    b.script("window.__stayed = true")
    b.wait_for("return document.getElementById('status').textContent.endsWith('· live')", "the bot page following live")
    stderr = b.wait_for("const p = document.querySelector('#failures pre.stderr'); return p && p.textContent",
                        "a rated failure on the open page", timeout=150)
    check(b.script("return window.__stayed === true"), "the bot page showed the failure without a reload")
    check(STDERR_MARK in stderr, f"the failure's standard error is shown literally ({stderr[:80]!r})")
    b.script("document.querySelector('#failures details').open = true")
    check(b.script("return document.querySelectorAll('main img, main script').length") == 0 and
          b.script("return window.__xss === undefined"), "markup in a rated failure's standard error ran nothing")


def run():
    slotladder, players = sys.argv[1:3]
    shots = os.environ.get("LADDER_PAGES_SHOTS")
    if shots:
        os.makedirs(shots, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="ladder-bot-pages-") as data:
        ladder = Ladder(slotladder, data)
        try:
            admin = ladder.token("admin", "admin")
            house = ladder.token("author", "house")
            spare = ladder.token("author", "spare")
            for bot in ("idle", "winner"):
                ladder.submit(house, bot, f"./{bot}", os.path.join(players, bot))

            def played_enough():
                board = ladder.get("/api/leaderboard")["versions"]
                return len(board) >= 2 and all(v["games"] >= 4 for v in board)

            wait("two matches of each version", played_enough, timeout=150)
            with Browser(width=1280, height=900) as b:
                check_bot_page(b, ladder, shots)
                check_admin_page(b, ladder, house, admin, shots, spare)
                check_live_failure(b, ladder, house)
        finally:
            status = ladder.stop(timeout=60)
            if status != 0:
                raise Failure(f"slotladder serve ended with status {status}")


if __name__ == "__main__":
    main_guard(run)
    print("all bot and admin page checks passed")
