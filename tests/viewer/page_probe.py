"""The replay page with a probe in it, for the load-time bench and the tests.

The page itself records nothing about its own loading. The probe takes the
place of the page's last statement, which shows the replay, and writes on the
body what the view's show() returned and when:
  data-ready-ms     navigation start to the drawn board (show() has returned)
  data-first-view   the reading the page opened with, "quick" or "whole"
  data-checked-ms   navigation start to every line read and checked
Everything else in the probed page is the page as written.
"""
import os

ENTRY = b'load("replay/view.js").show();'
PROBE = (b'const shown = load("replay/view.js").show();\n'
         b'  document.body.dataset.readyMs = Math.round(performance.now());\n'
         b'  document.body.dataset.firstView = shown.firstView;\n'
         b'  shown.whole.then(() => { document.body.dataset.checkedMs = Math.round(performance.now()); });')


def probed_copy(page):
    """Writes the probed page beside `page` and returns its path."""
    with open(page, "rb") as f:
        text = f.read()
    at = text.rfind(ENTRY)
    if at < 0:
        raise RuntimeError(f"{page} does not end its script with {ENTRY.decode()}: the probe has no place")
    root, ext = os.path.splitext(page)
    probed = f"{root}.probed{ext}"
    with open(probed, "wb") as f:
        f.write(text[:at] + PROBE + text[at + len(ENTRY):])
    return probed
