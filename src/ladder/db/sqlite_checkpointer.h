// Moves the WAL's pages into the database file on a thread and a connection
// of its own. SQLite's automatic checkpoint runs inside the commit that
// crosses its threshold, so every writer queued behind that commit waits
// for the copy and its flushes; here a commit only hands the count on.
//
// The bulk is copied while writers go on. The WAL starts over only once a
// checkpoint has copied all of it, and a copy made while commits go on is
// always a few pages short: so the pages committed meanwhile are copied
// under the writers' lock, as SQLite's own checkpoint copies all of them.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace slotladder {

class SqliteCheckpointer {
 public:
  // Opens its own connection to `path` (waiting up to `busy_timeout_ms`
  // for a lock, as the database's own connections do), and takes over the
  // checkpoints of `writer` (in WAL mode), whose every commit is made under
  // `writer_lock`.
  SqliteCheckpointer(const std::string& path, int busy_timeout_ms, sqlite3* writer, std::mutex& writer_lock);
  ~SqliteCheckpointer();
  SqliteCheckpointer(const SqliteCheckpointer&) = delete;
  SqliteCheckpointer& operator=(const SqliteCheckpointer&) = delete;

  // Pages in the WAL before a checkpoint is asked for (SQLite's own default).
  static constexpr int kPagesBeforeCheckpoint = 1000;
  // Pages past which the committing writer checkpoints by itself, once the
  // thread's copy is done: commits that come faster than the thread copies
  // (a burst of unflushed ones) must not grow the WAL without end.
  static constexpr int kPagesAtMost = 4 * kPagesBeforeCheckpoint;

 private:
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void loop();

  sqlite3* writer_;
  std::mutex& writer_lock_;
  // Held by whichever checkpoint runs: SQLite refuses a second one at once
  // rather than let it wait. Taken after the writers' lock, never before.
  std::mutex checkpointing_;
  sqlite3* connection_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wanted_;
  bool due_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace slotladder
