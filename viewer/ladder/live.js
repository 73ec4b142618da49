// Live updates: the page's refresh runs whenever the ladder tells of a change
// (a result accepted, a version's state changed) over Server-Sent Events from
// /api/events, and every `pollMs` instead when that stream cannot be had: no
// EventSource, a private ladder (EventSource sends no token), or a server
// with no room for another listener. A refresh never runs twice at once; a
// change during one runs it once more after. With `minGapMs`, refreshes
// start at least that far apart: a page whose data is costly to read (a
// bot's) follows a busy ladder at that pace, not at the pace of its results.
"use strict";

function follow(refresh, {
  url = "/api/events",
  pollMs = 1500,
  useEvents = true,
  EventSourceClass = globalThis.EventSource,
  setTimer = (f, ms) => setInterval(f, ms),
  onMode = () => {},
  minGapMs = 0,
  clock = () => Date.now(),
  sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
} = {}) {
  let running = false, again = false, lastStart = -Infinity;
  const run = async () => {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
        const gap = lastStart + minGapMs - clock();
        if (gap > 0) await sleep(gap);
        lastStart = clock();
        await refresh();
      } while (again);
    } catch {
      // the page shows its own failure; the next change tries again
    } finally {
      running = false;
    }
  };

  let polling = false;
  const poll = () => {
    if (polling) return;
    polling = true;
    onMode("polling");
    setTimer(run, pollMs);
  };

  if (!useEvents || typeof EventSourceClass !== "function") {
    poll();
    return {run};
  }
  let source;
  try {
    source = new EventSourceClass(url);
  } catch {
    poll();
    return {run};
  }
  source.addEventListener("open", () => {
    onMode("events");
    // Whatever changed while the stream was away.
    run();
  });
  source.addEventListener("change", run);
  source.addEventListener("error", () => {
    // A refused stream ends (CLOSED); a dropped one is retried by the
    // browser, and the page polls meanwhile all the same.
    if (source.readyState === 2 || polling) {
      source.close();
      poll();
    }
  });
  return {run, source};
}

module.exports = {follow};
