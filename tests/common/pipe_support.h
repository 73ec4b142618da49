// A real pipe for stream tests: one end for the code under test, the other
// read or written directly by the test. The pipe owns both descriptors; a
// stream over one of them is the test's own and does not close it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>

namespace slotduel::testing {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read_end = fds[0];
      write_end = fds[1];
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }

  void write_all(std::string_view text) const {
    while (!text.empty()) {
      ssize_t n = ::write(write_end, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Writes `text` and closes the write end, from another thread, so that a
  // pipe smaller than the text cannot block the test.
  std::thread feed(std::string text) {
    return std::thread([this, text = std::move(text)] {
      write_all(text);
      close_write();
    });
  }

  // Reads into `into` until the write end is closed, from another thread.
  std::thread drain(std::string& into) {
    return std::thread([this, &into] {
      char buffer[65536];
      for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        into.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }

  // Whatever is in the pipe now, without waiting.
  std::string take() const {
    int flags = ::fcntl(read_end, F_GETFL);
    ::fcntl(read_end, F_SETFL, flags | O_NONBLOCK);
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(read_end, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    ::fcntl(read_end, F_SETFL, flags);
    return text;
  }

  // Fills the pipe until a non-blocking write of even one byte would block;
  // returns the number of bytes written. Leaves the write end non-blocking.
  std::size_t fill() const {
    ::fcntl(write_end, F_SETFL, ::fcntl(write_end, F_GETFL) | O_NONBLOCK);
    std::size_t total = 0;
    static const std::string chunk(4096, 'f');
    for (std::size_t size = chunk.size(); size > 0;) {
      ssize_t n = ::write(write_end, chunk.data(), size);
      if (n > 0) total += static_cast<std::size_t>(n);
      else if (size > 1) size /= 2;
      else break;
    }
    return total;
  }
};

}  // namespace slotduel::testing
