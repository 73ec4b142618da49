// Live updates: the page's refresh runs whenever the ladder tells of a change
// (a result accepted, a version's state changed) over Server-Sent Events from
// /api/events, and every `pollMs` instead when that stream cannot be had: no
// EventSource, a private ladder (EventSource sends no token), or a server
// with no room for another listener. A refresh never runs twice at once; a
// change during one runs it once more after.
"use strict";

function follow(refresh, {
  url = "/api/events",
  pollMs = 1500,
  useEvents = true,
  EventSourceClass = globalThis.EventSource,
  setTimer = (f, ms) => setInterval(f, ms),
  onMode = () => {},
} = {}) {
  let running = false, again = false;
  const run = async () => {
    if (running) {
      again = true;
      return;
    }
    running = true;
    try {
      do {
        again = false;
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
