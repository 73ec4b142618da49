"""Headless Chromium driven over chromedriver's WebDriver HTTP API, with
Python's standard library only (the machine reaches no package index for a
client library, and needs none).

    with Browser(width=1280, height=900) as b:
        b.open("http://127.0.0.1:8080/")
        b.script("return document.title")

Chromium and chromedriver are Debian's packages (chromium, chromium-driver);
when either is missing it is installed through scripts/deps, and the test
fails when that cannot be done.
"""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))


class Failure(Exception):
    pass


def find_tool(name, package):
    path = shutil.which(name)
    if path is None:
        print(f"{name} is missing: installing {package}")
        subprocess.run(["bash", "-c", f"source scripts/deps {package}"], cwd=SOURCE_DIR, check=False)
        path = shutil.which(name)
    if path is None:
        raise Failure(f"{name} is not installed and could not be installed (apt-get install {package})")
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Browser:
    def __init__(self, width=1280, height=900):
        self.chromium = find_tool("chromium", "chromium")
        self.driver_path = find_tool("chromedriver", "chromium-driver")
        self.width, self.height = width, height
        self.driver = None
        self.session = None
        self.profile = tempfile.TemporaryDirectory(prefix="ladder-pages-profile-")

    def __enter__(self):
        port = free_port()
        self.base = f"http://127.0.0.1:{port}"
        self.driver = subprocess.Popen([self.driver_path, f"--port={port}"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while True:
            try:
                self._call("GET", "/status")
                break
            except (OSError, Failure):
                if time.monotonic() > deadline or self.driver.poll() is not None:
                    self.close()
                    raise Failure("chromedriver did not start")
                time.sleep(0.1)
        args = ["--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                f"--user-data-dir={self.profile.name}", f"--window-size={self.width},{self.height}"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:chromeOptions": {
            "binary": self.chromium, "args": args}}}}
        self.session = self._call("POST", "/session", caps)["sessionId"]
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.session:
            try:
                self._call("DELETE", f"/session/{self.session}")
            except (OSError, Failure):
                pass
            self.session = None
        if self.driver:
            self.driver.terminate()
            try:
                self.driver.wait(10)
            except subprocess.TimeoutExpired:
                self.driver.kill()
                self.driver.wait()
            self.driver = None
        self.profile.cleanup()

    def _call(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=60) as res:
                answer = json.load(res)
        except urllib.error.HTTPError as e:
            raise Failure(f"WebDriver {method} {path}: {e.read().decode(errors='replace')[:600]}") from None
        return answer.get("value")

    def _session(self, method, path, body=None):
        return self._call(method, f"/session/{self.session}{path}", body)

    def open(self, url):
        self._session("POST", "/url", {"url": url})

    def url(self):
        return self._session("GET", "/url")

    def script(self, code, *args):
        return self._session("POST", "/execute/sync", {"script": code, "args": list(args)})

    def find(self, css):
        found = self._session("POST", "/element", {"using": "css selector", "value": css})
        return next(iter(found.values()))

    def click(self, css):
        self._session("POST", f"/element/{self.find(css)}/click", {})

    def type(self, css, text):
        self._session("POST", f"/element/{self.find(css)}/value", {"text": text})

    def size(self, width, height):
        self._session("POST", "/window/rect", {"width": width, "height": height})

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self._session("GET", "/screenshot")))

    def wait_for(self, code, what, timeout=20.0, every=0.05):
        """Runs `code` (a script's body returning a value) until it returns a
        truthy value; that value, or Failure naming `what` after timeout."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.script(code)
            if value:
                return value
            if time.monotonic() > deadline:
                raise Failure(f"timed out after {timeout} s waiting for {what}")
            time.sleep(every)


def main_guard(run):
    """Runs `run()` and turns a Failure into a FAIL line and exit status 1."""
    try:
        run()
    except Failure as e:
        print(f"FAIL: {e}")
        sys.exit(1)
