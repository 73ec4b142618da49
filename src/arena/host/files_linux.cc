// Linux: descriptors, pipes, appends and the sandboxes' private folders.
#include "arena/host/files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "arena/base/arena_failure.h"
#include "arena/host/linux_common.h"

namespace slotarena::host {

// Keeps reading until the descriptor is drained, appending to what `into` already holds. Not
// blocking depends on O_NONBLOCK being set on `fd`, as make_pipe does for its reader.
bool read_available(int fd, std::string& into) {
  char buffer[4096];
  for (;;) {
    auto n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // Drained for now gives true, as more may come; any other error ends the input like n == 0.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

std::string read_all(int fd) {
  std::string out;
  int flags = fcntl(fd, F_GETFL);
  // With the flag left on, read_available would stop at the first empty moment instead of at end
  // of input.
  if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  read_available(fd, out);
  return out;
}

void close_fd(int fd) {
  if (fd >= 0) close(fd);
}

void append_line(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part: if 4 of 10 bytes go out, the next one starts at offset 4 with 6
    // left.
    auto n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw run_files_error(std::string("cannot write a result: ") + std::strerror(errno));
    done += static_cast<std::size_t>(n);
  }
}

Pipe make_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw system_failure("pipe");
  // Only the reader changes; a writer still blocks on a full pipe.
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return {ends[0], ends[1]};
}

std::vector<int> wait_readable(const std::vector<int>& fds, double seconds) {
  std::vector<pollfd> polled;
  for (int fd : fds) polled.push_back({fd, POLLIN, 0});
  // Whole milliseconds, cut down: 0.0205 seconds waits 20, and anything under 0.001 only checks.
  // Negative waits without limit.
  int rc = poll(polled.data(), polled.size(), seconds < 0 ? -1 : static_cast<int>(seconds * 1000));
  std::vector<int> ready;
  if (rc <= 0) return ready;
  // Any event counts, since poll also reports POLLHUP unasked when a pipe's writers are gone.
  for (const auto& p : polled)
    if (p.revents) ready.push_back(p.fd);
  return ready;
}

std::string make_private_folder(int owner) {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  std::string pattern = (ec ? std::string("/tmp") : base.string()) + "/slotarena-sandbox-XXXXXX";
  // mkdtemp writes the chosen name into `pattern` itself.
  if (!mkdtemp(pattern.data())) throw system_failure("cannot make a sandbox's /tmp");
  if (owner >= 0 && chown(pattern.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(owner)) != 0) {
    // Built before rmdir, which could overwrite errno.
    auto failure = system_failure("cannot hand a sandbox's /tmp to its user");
    rmdir(pattern.c_str());
    throw failure;
  }
  return pattern;
}

void remove_folder(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace slotarena::host
