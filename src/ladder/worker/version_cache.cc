#include "ladder/worker/version_cache.h"

#include <filesystem>

#include "ladder/versions/sha256.h"
#include "ladder/versions/upload_failure.h"
#include "ladder/versions/version_folder.h"

namespace slotladder {

namespace fs = std::filesystem;

namespace {

// Others may pass through the cache to a version's files (a sandbox started
// by root runs as nobody) but not list what it holds.
constexpr fs::perms kPassThrough = fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec;

}  // namespace

VersionCache::VersionCache(std::string dir) : dir_(std::move(dir)) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (!ec) fs::permissions(dir_, kPassThrough, ec);
  if (ec || !fs::is_directory(dir_))
    throw VersionUnavailable("cannot make the cache folder " + dir_ + (ec ? ": " + ec.message() : ""));
  // What a worker killed while unpacking left.
  clear_incoming(dir_);
}

std::string VersionCache::files(const std::string& version, ApiClient& client) {
  if (!is_sha256_hex(version)) throw VersionUnavailable("not a version hash: " + version);
  std::lock_guard lock(fetching_);
  if (auto stored = find_version(dir_, version)) return stored->files;
  Upload upload;
  try {
    upload = client.fetch_upload(version);
  } catch (const ApiRefused& refused) {
    throw VersionUnavailable("cannot fetch version " + version + ": " + refused.what());
  }
  if (sha256_hex(upload.bytes) != version)
    throw VersionUnavailable("the bytes fetched as version " + version + " have another SHA-256");
  try {
    // The server's limits are its own; the worker takes what it checks,
    // up to what it downloads.
    UploadLimits limits;
    limits.max_upload = upload.bytes.size();
    auto stored = store_version(dir_, upload.bytes, upload.file_name, limits, version);
    std::error_code ec;
    fs::permissions(stored.folder, kPassThrough, ec);
    return stored.files;
  } catch (const UploadFailure& failure) {
    throw VersionUnavailable("version " + version + " would not unpack here: " + failure.what());
  }
}

}  // namespace slotladder
