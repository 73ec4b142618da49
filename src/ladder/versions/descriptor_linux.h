// An open file descriptor that closes itself, and the ladder's way of
// turning errno into a storage failure, for the versions room's Linux files.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "ladder/versions/upload_failure.h"

namespace slotladder {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

inline UploadFailure storage_failure(const std::string& doing, const std::string& path) {
  return UploadFailure(UploadFailure::Kind::storage, "cannot " + doing + " " + path + ": " + std::strerror(errno));
}

}  // namespace slotladder
