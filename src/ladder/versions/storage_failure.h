// The versions room's way of turning errno into a storage failure: the
// server's (or worker's) own folder, not the upload, is at fault.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

#include "ladder/versions/upload_failure.h"

namespace slotladder {

inline UploadFailure storage_failure(const std::string& doing, const std::string& path) {
  auto kind = errno == ENOSPC || errno == EDQUOT ? UploadFailure::Kind::no_space : UploadFailure::Kind::storage;
  return UploadFailure(kind, "cannot " + doing + " " + path + ": " + std::strerror(errno));
}

}  // namespace slotladder
