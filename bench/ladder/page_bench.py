#!/usr/bin/env python3
"""How long the ladder's pages take to open on a big ladder, in headless Chromium.

    page_bench.py SLOTLADDER PAGE_FILL [--data DIR] [--runs N]
    page_bench.py SLOTLADDER - --db postgresql://... --bot NAME [--data DIR] [--runs N]

A ladder of 1000 versions and 100,000 games is filled through the store
(PAGE_FILL, not by playing; kept in DIR between runs), served by
`SLOTLADDER serve --workers 0`, and the leaderboard (/) and the busiest bot's
page (/bots/NAME) are each opened N times, each time in a fresh headless
Chromium driven by chromedriver (tests/ladder/pages/webdriver.py). The
figure is navigation start to the data drawn (target: under 1 s each).

With --db the ladder is one already filled in that database (the scale
bench's: 1000 versions and 1,000,000 games on PostgreSQL), and NAME's page is
the bot page timed. Its server is asked for NAME once before the timing, and
that first answer after a start (the database's caches cold) is shown apart.

The pages record nothing about their own loading, so a probe goes in their
place, as tests/viewer/page_probe.py does for the replay viewer: a small
loopback proxy hands Chromium each page with the probe put before the page's
own script, and passes every other request through to the ladder untouched.
The probe watches the page's DOM and writes on the body, in data-ready-ms,
when the page's data first shows (a row of the leaderboard, a version's chart
on a bot's page), as performance.now() counts from navigation start.
"""
import argparse
import base64
import hashlib
import http.client
import http.server
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "ladder", "pages"))
from webdriver import Browser, Failure  # noqa: E402

# What "the data drawn" is on each page.
PAGES = {
    "leaderboard": ("/", "#board tbody tr"),
    "bot": ("/bots/{bot}", "#versions svg.history"),
}

PROBE_SCRIPT = """
(() => {
  const wanted = %s;
  const mark = () => {
    if (document.body && !document.body.dataset.readyMs && document.querySelector(wanted)) {
      document.body.dataset.readyMs = Math.round(performance.now());
      return true;
    }
    return false;
  };
  const watch = new MutationObserver(() => { if (mark()) watch.disconnect(); });
  watch.observe(document, {childList: true, subtree: true});
})();
"""


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def start_ladder(slotladder, data, db=None):
    words = [slotladder, "serve", "--data", data, "--listen", "127.0.0.1:0", "--workers", "0"]
    if db:
        words += ["--db", db]
    proc = subprocess.Popen(words, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = proc.stdout.readline()
    found = re.search(r"127\.0\.0\.1:(\d+)", line)
    if not found:
        proc.kill()
        fail(f"slotladder serve did not say where it listens: {line!r}")
    return proc, int(found.group(1))


def proxy(ladder_port, selectors):
    """A loopback proxy to the ladder that puts the probe into the pages."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path.startswith("/api/events"):
                # The change stream never ends, and only follows the page
                # after its first drawing: the page polls instead.
                self.send_response(503)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            upstream = http.client.HTTPConnection("127.0.0.1", ladder_port, timeout=60)
            upstream.request("GET", self.path, headers={"Accept": self.headers.get("Accept", "*/*")})
            answer = upstream.getresponse()
            body = answer.read()
            kind = answer.getheader("Content-Type", "")
            page = self.path.split("?")[0]
            wanted = selectors.get("bot" if page.startswith("/bots/") else "leaderboard" if page == "/" else None)
            policy = answer.getheader("Content-Security-Policy")
            if wanted and kind.startswith("text/html"):
                # The page's policy runs only scripts of known hashes: the
                # probe's is added to them.
                probe = PROBE_SCRIPT % repr(wanted)
                digest = base64.b64encode(hashlib.sha256(probe.encode()).digest()).decode()
                if policy:
                    policy = policy.replace("script-src ", f"script-src 'sha256-{digest}' ", 1)
                text = body.decode()
                at = text.find("<script")
                body = (text[:at] + "<script>" + probe + "</script>" + text[at:]).encode()
            self.send_response(answer.status)
            if policy:
                self.send_header("Content-Security-Policy", policy)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(body)
            upstream.close()

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            # Chromium closing a connection it no longer needs is no failure.
            if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
                super().handle_error(request, client_address)

    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def open_page(url):
    """data-ready-ms of the page at url, opened in a fresh headless Chromium
    (through chromedriver), or None when its data never showed."""
    with Browser(width=1280, height=900) as b:
        b.open(url)
        try:
            return int(b.wait_for("return document.body && document.body.dataset.readyMs", "the page's data",
                                  timeout=30))
        except Failure:
            return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("slotladder")
    parser.add_argument("page_fill")
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "slotladder-page-bench"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--db", help="a ladder already filled in this database (no fill)")
    parser.add_argument("--bot", help="with --db: the bot whose page is timed")
    args = parser.parse_args()
    if args.db and not args.bot:
        fail("--db needs --bot: the bot whose page is timed")
    bot_file = os.path.join(args.data, "busiest-bot")
    if args.db:
        os.makedirs(args.data, mode=0o700, exist_ok=True)
        with open(bot_file, "w") as f:
            f.write(args.bot)
    elif not os.path.exists(bot_file):
        shutil.rmtree(args.data, ignore_errors=True)
        print(f"filling {args.data} with 1000 versions and 100,000 games (once; kept for the next run)")
        filled = subprocess.run([args.page_fill, args.data], capture_output=True, text=True)
        if filled.returncode != 0:
            fail(f"the fill failed: {filled.stderr[-2000:]}")
        print(filled.stdout.splitlines()[0])
        with open(bot_file, "w") as f:
            f.write(filled.stdout.splitlines()[-1])
    with open(bot_file) as f:
        bot = f.read().strip()

    ladder, port = start_ladder(args.slotladder, args.data, args.db)
    if args.db:
        # Timed and shown, though not counted among the runs: the first ask
        # after a start finds the database's caches cold.
        started = time.monotonic()
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/api/bots/{urllib.parse.quote(bot)}", timeout=300) as r:
            r.read()
        print(f"first /api/bots/{bot} after the start: {(time.monotonic() - started) * 1000:.0f} ms")
    server = proxy(port, {name: selector for name, (_, selector) in PAGES.items()})
    try:
        print(f"{'page':<12} {'runs':>4} {'median ms':>10} {'max ms':>8}  target < 1000 ms")
        failed = False
        for name, (path, _) in PAGES.items():
            url = f"http://127.0.0.1:{server.server_address[1]}{path.format(bot=bot)}"
            times = [open_page(url) for _ in range(args.runs)]
            if None in times:
                print(f"{name:<12} the page's data never showed within 30 s: {url}")
                failed = True
                continue
            print(f"{name:<12} {len(times):>4} {statistics.median(times):>10.0f} {max(times):>8}  "
                  f"{'met' if statistics.median(times) < 1000 else 'NOT met'}  ({', '.join(map(str, times))})")
        return 1 if failed else 0
    finally:
        server.shutdown()
        ladder.terminate()
        ladder.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
