// Linux: every part below the folder is opened with O_NOFOLLOW relative to
// the descriptor of the part above it (openat), so that no link is followed
// and nothing can be swapped between a check and its use.
#include "arena/host/folder_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "arena/base/arena_failure.h"
#include "arena/host/descriptor_linux.h"
#include "arena/host/files.h"

namespace slotarena::host {

namespace {

ArenaFailure in_the_way(const std::string& path, const char* what) {
  return run_files_error(path + " is " + what +
                         " where the arena keeps a file of its own; remove it (no link in this folder is followed)");
}

ArenaFailure failed(const std::string& doing, const std::string& path) {
  return run_files_error("cannot " + doing + " " + path + ": " + std::strerror(errno));
}

// A path's parts below the folder, and the folder's descriptor with the
// sub-folders that lead to the last part opened one by one.
struct Located {
  Descriptor parent;
  std::string name;  // the last part
  std::string path;  // folder/relative, for messages
};

std::vector<std::string> parts_of(const std::string& relative, const std::string& path) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    auto slash = relative.find('/', from);
    parts.push_back(relative.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    const auto& part = parts.back();
    if (part.empty() || part == "." || part == "..")
      throw run_files_error(path + " is no plain path inside its folder");
    if (slash == std::string::npos) return parts;
    from = slash + 1;
  }
}

// Opens the folder and every sub-folder on the way to the last part; none
// when one of them does not exist (and `make` is false).
std::optional<Located> locate(const std::string& folder, const std::string& relative, bool make) {
  Located at;
  at.path = folder + "/" + relative;
  auto parts = parts_of(relative, at.path);
  at.parent = Descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (at.parent.get() < 0) {
    if (errno == ENOENT && !make) return std::nullopt;
    throw failed("open the folder", folder);
  }
  std::string so_far = folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    so_far += "/" + parts[i];
    if (make && mkdirat(at.parent.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST)
      throw failed("make the folder", so_far);
    Descriptor next(openat(at.parent.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      if (errno == ENOENT) return std::nullopt;
      if (errno == ELOOP || errno == ENOTDIR) throw in_the_way(so_far, "a symbolic link or no folder");
      throw failed("open the folder", so_far);
    }
    at.parent = std::move(next);
  }
  at.name = parts.back();
  return at;
}

// Opens the last part with `flags`, refusing a link or anything but a
// regular file there, and for writing a file with other names too (a hard
// link planted there). Never truncates on opening: a file is emptied only
// once it is known to be the arena's own. O_NONBLOCK keeps a planted FIFO
// from blocking the open. An invalid descriptor when there is nothing there
// and `flags` does not create.
Descriptor open_regular(const Located& at, int flags) {
  Descriptor fd(openat(at.parent.get(), at.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (fd.get() < 0) {
    if (errno == ENOENT && !(flags & O_CREAT)) return fd;
    if (errno == ELOOP) throw in_the_way(at.path, "a symbolic link");
    if (errno == EISDIR || errno == ENXIO) throw in_the_way(at.path, "no regular file");
    throw failed("open", at.path);
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0) throw failed("look at", at.path);
  if (!S_ISREG(st.st_mode)) throw in_the_way(at.path, "no regular file");
  if ((flags & O_ACCMODE) != O_RDONLY && st.st_nlink > 1) throw in_the_way(at.path, "a file with other names");
  int status = fcntl(fd.get(), F_GETFL);
  if (status >= 0) fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

void write_all(int fd, const std::string& text, const std::string& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    auto n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw failed("write", path);
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int open_for_writing(const std::string& folder, const std::string& relative, WriteMode mode) {
  auto at = locate(folder, relative, true);
  auto fd = open_regular(*at, O_WRONLY | O_CREAT | (mode == WriteMode::append ? O_APPEND : 0));
  if (mode == WriteMode::replace_content && ftruncate(fd.get(), 0) != 0) throw failed("empty", at->path);
  return fd.release();
}

std::optional<std::string> read_file_in(const std::string& folder, const std::string& relative) {
  auto at = locate(folder, relative, false);
  if (!at) return std::nullopt;
  auto fd = open_regular(*at, O_RDONLY);
  if (fd.get() < 0) return std::nullopt;
  return read_all(fd.get());
}

void make_folder_in(const std::string& folder, const std::string& relative) {
  auto at = locate(folder, relative, true);
  if (mkdirat(at->parent.get(), at->name.c_str(), 0755) != 0 && errno != EEXIST) throw failed("make the folder", at->path);
  Descriptor made(openat(at->parent.get(), at->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made.get() < 0) throw in_the_way(at->path, "a symbolic link or no folder");
}

void remove_file_in(const std::string& folder, const std::string& relative) {
  auto at = locate(folder, relative, false);
  if (at && unlinkat(at->parent.get(), at->name.c_str(), 0) != 0 && errno != ENOENT) throw failed("remove", at->path);
}

void replace_file_in(const std::string& folder, const std::string& relative, const std::string& text) {
  auto at = locate(folder, relative, true);
  Located temporary{Descriptor(fcntl(at->parent.get(), F_DUPFD_CLOEXEC, 0)), at->name + ".new", at->path + ".new"};
  // A stale one (a crash) or one planted there is removed, never followed.
  if (unlinkat(temporary.parent.get(), temporary.name.c_str(), 0) != 0 && errno != ENOENT)
    throw in_the_way(temporary.path, "something that cannot be removed");
  {
    auto fd = open_regular(temporary, O_WRONLY | O_CREAT | O_EXCL);
    write_all(fd.get(), text, temporary.path);
  }
  if (renameat(at->parent.get(), temporary.name.c_str(), at->parent.get(), at->name.c_str()) != 0)
    throw failed("write", at->path);
}

void check_file_in(const std::string& folder, const std::string& relative) {
  auto at = locate(folder, relative, false);
  if (!at) return;
  struct stat st {};
  if (fstatat(at->parent.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return;
    throw failed("look at", at->path);
  }
  if (S_ISLNK(st.st_mode)) throw in_the_way(at->path, "a symbolic link");
  if (!S_ISREG(st.st_mode)) throw in_the_way(at->path, "no regular file");
}

void truncate_open_file(int fd, long long size, const std::string& name) {
  if (ftruncate(fd, static_cast<off_t>(size)) != 0)
    throw run_files_error("cannot cut the torn last line of " + name + ": " + std::strerror(errno));
}

}  // namespace slotarena::host
