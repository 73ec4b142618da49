// Why an upload (or a stored replay) was refused. The text says what is wrong
// in words an author can act on ("bot/../x: a path in an archive may not
// contain \"..\""); the kind lets the HTTP layer pick its status: too large
// (sent, unpacked, or in files) is 413, storage is the server's own fault
// (500), no space its full disk (507, worth retrying once room is made), the
// rest are the upload's (400).
#pragma once

#include <stdexcept>
#include <string>

namespace slotladder {

class UploadFailure : public std::runtime_error {
 public:
  enum class Kind {
    empty,               // no bytes at all
    too_large,           // the upload, or a replay once decompressed, is over its cap
    unpacked_too_large,  // the archive's files add up to more than the cap
    too_many_files,      // the archive has more entries than the cap
    bad_name,            // an absolute path, "..", an empty, odd or too long name
    link,                // a hard link, or a symbolic link that leaves the folder
    special_file,        // a device, a FIFO, a socket
    damaged,             // the archive (or compressed replay) cannot be read through
    hash_mismatch,       // the bytes are not the version they were fetched as
    storage,             // the server could not write or read its own folder
    no_space,            // the server's folder is on a full disk (or over its quota)
  };
  UploadFailure(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace slotladder
