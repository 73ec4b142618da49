// The WAL file of a SQLite database, flushed to disk apart from SQLite: a
// commit made without a flush is written to it in order, so that one flush,
// made outside the writers' lock, keeps every commit before it.
//
// Its descriptor stays open until the database is closed: closing a
// descriptor drops the process's POSIX locks on the file, and though SQLite
// locks the database and its shared memory, not the WAL, it is never closed
// while they are in use.
#pragma once

#include <mutex>
#include <string>

namespace slotladder {

class SqliteWalFile {
 public:
  explicit SqliteWalFile(std::string path) : path_(std::move(path)) {}
  ~SqliteWalFile();
  SqliteWalFile(const SqliteWalFile&) = delete;
  SqliteWalFile& operator=(const SqliteWalFile&) = delete;

  // Flushes what was written to the file so far. Throws DatabaseFailure
  // (unavailable, or full) when it cannot.
  void flush();

 private:
  int descriptor();

  const std::string path_;
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace slotladder
