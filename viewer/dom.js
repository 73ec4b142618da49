// The one way text from a replay or a run reaches either page: as the data of
// a text node (textContent), which the browser never reads as markup. No
// script of the pages hands a string to the HTML parser (embed.cmake refuses
// one that does); attributes set from data are plain values (setAttribute,
// className), never parsed either.
"use strict";

// A new element with `text` as its only content (none when null or undefined)
// and the class given.
function el(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined && text !== null) e.textContent = String(text);
  if (className) e.className = className;
  return e;
}

// A text node: for text that stands between elements.
function textNode(text) {
  return document.createTextNode(String(text));
}

const HTML_ESCAPES = {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;"};

// Text for markup written as text (element content or a quoted attribute),
// should a page ever need it; the pages themselves build elements instead.
function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (ch) => HTML_ESCAPES[ch]);
}

module.exports = {el, textNode, escapeHtml};
