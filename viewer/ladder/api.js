// The pages' calls to the ladder's JSON API, by relative URL (the pages are
// served by the ladder itself). A private ladder wants a token for reads too:
// the reader pastes one, and it is kept in this tab's sessionStorage only.
// Failures come back as ApiError with the API's own {"error"} text.
"use strict";

const READER_KEY = "slotladder.reader-token";

class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// sessionStorage may be missing or refuse (a sandboxed or private window):
// then a token lives only as long as the page.
const memory = new Map();
function stored(key) {
  try {
    return globalThis.sessionStorage ? sessionStorage.getItem(key) || "" : memory.get(key) || "";
  } catch {
    return memory.get(key) || "";
  }
}
function store(key, value) {
  try {
    if (globalThis.sessionStorage) {
      if (value) sessionStorage.setItem(key, value);
      else sessionStorage.removeItem(key);
      return;
    }
  } catch {
    // fall through to the page's memory
  }
  if (value) memory.set(key, value);
  else memory.delete(key);
}

const readerToken = () => stored(READER_KEY);
// The token also goes in a cookie for this tab's session, sent only to the
// ladder's /games/ pages: a replay link opens the viewer there, and a link
// carries no Authorization header.
function setReaderToken(token) {
  const t = token.trim();
  store(READER_KEY, t);
  if (globalThis.document && /^[\x21-\x7e]*$/.test(t) && !/[;,"]/.test(t))
    document.cookie = `slotladder_reader=${t}; Path=/games/; SameSite=Strict${t ? "" : "; Max-Age=0"}`;
}

// The text of a failed answer: the API's error when it gave one.
function errorText(status, body) {
  if (body && typeof body.error === "string" && body.error) return body.error;
  return status ? `the ladder answered ${status}` : "the ladder could not be reached";
}

async function answer(response) {
  let body = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (!response.ok) throw new ApiError(response.status, errorText(response.status, body));
  return body;
}

function headers(token) {
  const h = {Accept: "application/json"};
  if (token) h.Authorization = `Bearer ${token}`;
  return h;
}

async function send(path, init) {
  let response;
  try {
    response = await fetch(path, {cache: "no-store", credentials: "same-origin", ...init});
  } catch {
    throw new ApiError(0, errorText(0, null));
  }
  return answer(response);
}

// GET `path` as JSON, with the reader's token when one was given.
function getJson(path, token = readerToken()) {
  return send(path, {headers: headers(token)});
}

// POST `body` (FormData, or an object sent as JSON) to `path` with `token`.
function post(path, body, token) {
  const h = headers(token);
  if (!(body instanceof FormData)) {
    h["Content-Type"] = "application/json";
    body = JSON.stringify(body ?? {});
  }
  return send(path, {method: "POST", headers: h, body});
}

// A query string of the pairs whose value is set: "?a=1&b=x%20y", or "".
function query(pairs) {
  const parts = Object.entries(pairs)
    .filter(([, v]) => v !== undefined && v !== null && v !== "")
    .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`);
  return parts.length ? `?${parts.join("&")}` : "";
}

module.exports = {ApiError, errorText, getJson, post, query, readerToken, setReaderToken, stored, store};
