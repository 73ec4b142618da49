// The versions room's way of turning errno into a storage failure: the
// server's (or worker's) own folder, not the upload, is at fault.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "ladder/versions/upload_failure.h"

namespace slotladder {

inline UploadFailure storage_failure(const std::string& doing, const std::string& path) {
  return UploadFailure(UploadFailure::Kind::storage, "cannot " + doing + " " + path + ": " + std::strerror(errno));
}

}  // namespace slotladder
