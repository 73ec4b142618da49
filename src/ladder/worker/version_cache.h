// The versions a worker has played, kept by hash under its cache folder in
// the server's own layout (ladder/versions/version_folder.h): CACHE/<sha>/
// files/ is what its players run in. A version is fetched once, its bytes
// checked against the hash it is named by (the server is not trusted to send
// the right ones), and checked and unpacked as the server checked it.
#pragma once

#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "ladder/worker/api_client.h"

namespace slotladder {

// The version could not be made ready here: it would not download whole,
// its bytes are not its hash, or it would not unpack.
struct VersionUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class VersionCache {
 public:
  // Makes the folder when missing. Throws VersionUnavailable when it cannot.
  explicit VersionCache(std::string dir);

  // The folder the players of `version` run in, fetched with `client` when
  // this cache does not have it yet.
  std::string files(const std::string& version, ApiClient& client);

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::mutex fetching_;  // one download at a time: versions repeat, and the wire is the cost
};

}  // namespace slotladder
