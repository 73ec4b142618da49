/*
 * Flushes the WAL through a descriptor opened on first use and shared by all later flushes,
 * turning a failed system call into a DatabaseFailure.
 */
#include "ladder/db/sqlite_wal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ladder/db/database.h"

namespace slotladder {

namespace {

// Reads errno, so call it straight after the failed system call.
DatabaseFailure wal_failure(const std::string& what, const std::string& path) {
  auto kind = errno == ENOSPC || errno == EDQUOT ? DatabaseFailure::Kind::full : DatabaseFailure::Kind::unavailable;
  return DatabaseFailure(kind, "cannot " + what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

SqliteWalFile::~SqliteWalFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Opened at the first flush: the WAL exists once a commit has been made.
int SqliteWalFile::descriptor() {
  // Held over both check and open, so that two first flushes cannot each open a descriptor and
  // leak one.
  std::lock_guard lock(mutex_);
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // fd_ stays negative here, so the next flush tries the open again.
    if (fd_ < 0) throw wal_failure("open", path_);
  }
  return fd_;
}

void SqliteWalFile::flush() {
  int fd = descriptor();
  // Runs after the mutex is released, so flushes from several threads may overlap.
  if (::fdatasync(fd) != 0) throw wal_failure("flush", path_);
}

}  // namespace slotladder
