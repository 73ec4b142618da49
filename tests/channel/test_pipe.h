// A real pipe for the guarded reader and writer tests; the test holds the end
// that a player program would hold.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace slotduel::channel_testing {

struct TestPipe {
  int read_end = -1, write_end = -1;

  TestPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;
  ~TestPipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }

  // Blocking, all of it: the pipe holds 64 KiB.
  void put(std::string_view text) const {
    while (!text.empty()) {
      ssize_t n = write(write_end, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Everything readable now, without waiting.
  std::string take() const {
    int flags = fcntl(read_end, F_GETFL);
    fcntl(read_end, F_SETFL, flags | O_NONBLOCK);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    fcntl(read_end, F_SETFL, flags);
    return text;
  }
};

}  // namespace slotduel::channel_testing
