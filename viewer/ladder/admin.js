// The admin page (tokens, retiring, finals, recompute, workers, queue):
// a placeholder until its views come.
"use strict";

const shell = require("./shell.js");

function show() {
  shell.start(() => {});
}

module.exports = {show};
