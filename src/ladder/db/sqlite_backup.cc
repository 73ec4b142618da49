#include "ladder/db/sqlite_backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "ladder/db/database.h"

namespace slotladder {

namespace {

DatabaseFailure failed(const std::string& what, sqlite3* db = nullptr) {
  return DatabaseFailure(DatabaseFailure::Kind::other, what + (db ? std::string(": ") + sqlite3_errmsg(db) : ""));
}

struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close(db); }
};

}  // namespace

BackupCopy backup_sqlite_file(const std::string& source, const std::string& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) == 0)
    throw failed(target + " exists already; a backup is written to a new file");
  if (::lstat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    throw failed("no database file " + source);
  // A temporary name beside the target: naming the finished copy is then
  // one step on one file system, and a copy cut short leaves no file under
  // the target's name.
  std::string temporary = target + ".partial-" + std::to_string(::getpid());
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw failed("cannot create " + temporary + ": " + std::strerror(errno));
  ::close(fd);
  auto remove_temporary = [&] {
    ::unlink(temporary.c_str());
    ::unlink((temporary + "-journal").c_str());
  };

  Connection from, to;
  if (sqlite3_open_v2(source.c_str(), &from.db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    remove_temporary();
    throw failed("cannot open " + source, from.db);
  }
  sqlite3_busy_timeout(from.db, 10000);
  if (sqlite3_open_v2(temporary.c_str(), &to.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
    remove_temporary();
    throw failed("cannot open " + temporary, to.db);
  }
  sqlite3_backup* backup = sqlite3_backup_init(to.db, "main", from.db, "main");
  if (!backup) {
    remove_temporary();
    throw failed("cannot start the backup", to.db);
  }
  // Every page in one step: one read transaction, one consistent moment.
  // Copying a few pages at a time would start over whenever the server
  // wrote in between, and might never end on a busy ladder.
  int code = sqlite3_backup_step(backup, -1);
  BackupCopy copy;
  copy.pages = sqlite3_backup_pagecount(backup);
  sqlite3_backup_finish(backup);
  if (code != SQLITE_DONE) {
    std::string why = sqlite3_errstr(code);
    remove_temporary();
    throw failed("the backup of " + source + " failed: " + why);
  }
  sqlite3_stmt* page_size = nullptr;
  if (sqlite3_prepare_v2(to.db, "PRAGMA page_size", -1, &page_size, nullptr) == SQLITE_OK &&
      sqlite3_step(page_size) == SQLITE_ROW)
    copy.bytes = copy.pages * sqlite3_column_int64(page_size, 0);
  sqlite3_finalize(page_size);
  sqlite3_close(to.db);
  to.db = nullptr;
  // link, not rename: a file made under the target's name meanwhile is
  // not replaced.
  if (::link(temporary.c_str(), target.c_str()) != 0) {
    std::string why = std::strerror(errno);
    remove_temporary();
    throw failed("cannot name the copy " + target + ": " + why);
  }
  remove_temporary();
  return copy;
}

}  // namespace slotladder
