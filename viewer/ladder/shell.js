// What every ladder page does around its own view: reads the data block the
// server filled, marks the page's link in the header, and shows a failure in
// the page's #problem box (as text), with a box for a reader's token when a
// private ladder refused the page's reads.
"use strict";

const {el} = require("../dom.js");
const {setReaderToken, readerToken} = require("./api.js");

// The page's data block as an object (the server puts {"private": bool, ...}).
function pageData() {
  const block = document.getElementById("page-data");
  try {
    const data = JSON.parse(block ? block.textContent : "{}");
    return data && typeof data === "object" ? data : {};
  } catch {
    return {};
  }
}

function markCurrentLink() {
  const here = location.pathname;
  for (const a of document.querySelectorAll("header.site nav a")) {
    const path = a.getAttribute("href");
    if (path === here || (path !== "/" && here.startsWith(`${path}/`))) a.setAttribute("aria-current", "page");
  }
}

// Starts the page: returns its data. `reload` runs again after a reader
// gives a token.
function start(reload) {
  markCurrentLink();
  const data = pageData();
  start.reload = reload;
  return data;
}

// Shows `failure` (an ApiError or any Error) in #problem. A refused read
// (401) on a private ladder also offers the token box.
function problem(failure) {
  const box = document.getElementById("problem");
  if (!box) return;
  const text = failure && failure.message ? failure.message : String(failure);
  // A page that polls shows the same refusal again and again: the token box
  // stays as it is, with what the reader is typing in it.
  const form = failure && failure.status === 401 ? box.querySelector("form") || tokenForm() : null;
  box.replaceChildren(el("p", text));
  if (form) box.append(form);
  box.hidden = false;
}

function clearProblem() {
  const box = document.getElementById("problem");
  if (box) {
    box.hidden = true;
    box.replaceChildren();
  }
}

function tokenForm() {
  const form = el("form", null, "token-form");
  const input = el("input");
  input.type = "password";
  input.autocomplete = "off";
  input.id = "reader-token";
  input.value = readerToken();
  const label = el("label", "token ");
  label.append(input);
  form.append(label, el("button", "read with this token"));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    setReaderToken(input.value);
    clearProblem();
    if (typeof start.reload === "function") start.reload();
  });
  return form;
}

// A table's text alternative: shown above its box (#id, which screen readers
// skip) and read as the table's caption.
function summary(id, text) {
  const shown = document.getElementById(id);
  if (shown) {
    shown.textContent = text;
    shown.setAttribute("aria-hidden", "true");
  }
  const caption = document.querySelector(`caption[data-summary="${id}"]`);
  if (caption) caption.textContent = text;
}

module.exports = {start, pageData, problem, clearProblem, summary};
