// SQLite's process-wide memory settings, made before its first connection.
#pragma once

namespace slotladder {

// Page caches start empty and take a page at a time. By default each cache
// starts with one block of 20 pages (some 86 KiB), and SQLite makes a cache
// for every temporary b-tree a statement builds (a sort, a DISTINCT, an IN
// list): a dozen such blocks made and freed per result, in whichever HTTP
// thread ran it, left a hole that size in the malloc arena of each thread.
// Once per process; after SQLite has started it changes nothing.
void configure_sqlite_memory();

}  // namespace slotladder
