// What `slotladder serve` is told: where its data lives, who may read, the
// size caps of requests, and the pace of its background loops.
#pragma once

#include <cstddef>
#include <string>

namespace slotladder {

struct ServerConfig {
  std::string data_dir;                       // DIR: versions/, replays/ (and ladder.db)
  bool private_reads = false;                 // reads need a valid token too
  std::size_t max_upload = 16 << 20;          // a version's upload, bytes
  std::size_t max_json = 64 << 10;            // a JSON request body, bytes
  std::size_t max_result = 32 << 20;          // a result with its two compressed replays, bytes
  int retry_after_seconds = 5;                // told to callers while the database is away
  int http_threads = 64;                      // connections served at once (kept-alive workers hold one each)
  int event_listeners = 16;                   // live pages at once (/api/events), at most a quarter of the threads
};

}  // namespace slotladder
