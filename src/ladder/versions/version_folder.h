// Where a version's files live:
//   VERSIONS/<sha>/upload   the uploaded bytes, as uploaded
//   VERSIONS/<sha>/kind     what the upload is: file, tar or zip
//   VERSIONS/<sha>/files/   the upload unpacked (a single file as
//                           files/<uploaded name>, 0755)
// VERSIONS is the server's DIR/versions, or a worker's cache folder. A
// version folder appears whole or not at all: it is built under
// VERSIONS/.incoming-* and renamed into place, so a crash leaves no half
// version (only an .incoming-* that clear_incoming removes).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ladder/versions/upload.h"

namespace slotladder {

struct StoredVersion {
  std::string sha;     // sha256_hex of the upload
  UploadKind kind = UploadKind::file;
  std::string folder;  // VERSIONS/<sha>
  std::string files;   // VERSIONS/<sha>/files
  bool already_there = false;  // stored before (by this call's caller or another)
};

// Checks the upload, unpacks it, and moves it into place as VERSIONS/<sha>
// (VERSIONS made 0700 when missing). When `expected_sha` is given and the
// bytes hash to something else, nothing is written (hash_mismatch). An
// upload already stored is left as it is. Throws UploadFailure.
StoredVersion store_version(const std::string& versions, std::string_view bytes, std::string_view file_name,
                            const UploadLimits& limits = {}, std::optional<std::string_view> expected_sha = {});

// VERSIONS/<sha> when `sha` is a hash and that version is stored; none else.
std::optional<StoredVersion> find_version(const std::string& versions, std::string_view sha);

// The uploaded bytes of a stored version; none when not stored.
std::optional<std::string> read_stored_upload(const std::string& versions, std::string_view sha);

// Removes what crashed stores left behind (VERSIONS/.incoming-*); call it
// when nothing else stores into VERSIONS, at a server's or worker's start.
void clear_incoming(const std::string& versions);

}  // namespace slotladder
