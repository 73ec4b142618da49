#include "ladder/db/sqlite_checkpointer.h"

#include <sqlite3.h>

#include <string>

#include "ladder/db/database.h"

namespace slotladder {

SqliteCheckpointer::SqliteCheckpointer(const std::string& path, int busy_timeout_ms, sqlite3* writer,
                                       std::mutex& writer_lock)
    : writer_(writer), writer_lock_(writer_lock) {
  int code = sqlite3_open_v2(path.c_str(), &connection_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                             nullptr);
  if (code != SQLITE_OK) {
    std::string message = "cannot open " + path + " to checkpoint it: " +
                          (connection_ ? sqlite3_errmsg(connection_) : sqlite3_errstr(code));
    sqlite3_close(connection_);
    throw DatabaseFailure(DatabaseFailure::Kind::unavailable, message);
  }
  sqlite3_busy_timeout(connection_, busy_timeout_ms);
  // A checkpoint flushes the WAL before it copies, and the file after.
  sqlite3_exec(connection_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
  // Replaces the automatic checkpoint, which is a hook of the same kind.
  sqlite3_wal_hook(writer_, &SqliteCheckpointer::on_commit, this);
  thread_ = std::thread([this] { loop(); });
}

SqliteCheckpointer::~SqliteCheckpointer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
  sqlite3_wal_hook(writer_, nullptr, nullptr);
  sqlite3_close(connection_);
}

int SqliteCheckpointer::on_commit(void* self, sqlite3* writer, const char* name, int pages) {
  auto& checkpointer = *static_cast<SqliteCheckpointer*>(self);
  if (pages >= kPagesAtMost) {
    // Under the writers' lock, so nothing is committed meanwhile, and after
    // the thread's copy, so that this one is whole (and the next commit
    // starts the WAL over) unless a reader still reads an older snapshot.
    // Readers are not waited for, as SQLite's own checkpoint waits for none:
    // an online backup reads one snapshot for as long as it takes. The
    // commit has happened whatever this says; the next one tries again.
    std::lock_guard alone(checkpointer.checkpointing_);
    sqlite3_wal_checkpoint_v2(writer, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  if (pages >= kPagesBeforeCheckpoint) {
    {
      std::lock_guard lock(checkpointer.mutex_);
      checkpointer.due_ = true;
    }
    checkpointer.wanted_.notify_one();
  }
  return SQLITE_OK;
}

void SqliteCheckpointer::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wanted_.wait(lock, [this] { return due_ || stopping_; });
    if (stopping_) return;
    due_ = false;
    lock.unlock();
    // Passive: copies what no reader still needs, and waits for no one. A
    // checkpoint that fails (a backup holds the file) is tried again at the
    // next commit's call, as SQLite's own would be.
    {
      std::lock_guard alone(checkpointing_);
      sqlite3_wal_checkpoint_v2(connection_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    {
      std::lock_guard writers(writer_lock_);
      std::lock_guard alone(checkpointing_);
      sqlite3_wal_checkpoint_v2(connection_, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    lock.lock();
  }
}

}  // namespace slotladder
