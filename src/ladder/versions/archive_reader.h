// libarchive set up to read an upload from memory: tar (plain, or through
// gzip, xz or zstd) and zip, nothing else. Only filters built into the
// library are taken: one that would run an outside program is refused.
// Shared by the check and the unpack, which must read the same entries.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct archive;
struct archive_entry;

namespace slotladder {

class ArchiveReader {
 public:
  explicit ArchiveReader(std::string_view bytes);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // The next entry, or null at the end; throws UploadFailure::damaged.
  archive_entry* next();
  // Up to `size` bytes of the current entry's data; 0 at its end.
  std::size_t read(char* buffer, std::size_t size);
  // ARCHIVE_FORMAT_TAR or ARCHIVE_FORMAT_ZIP (base format) once an entry was read.
  int format() const;

 private:
  [[noreturn]] void damaged(const char* doing) const;
  archive* archive_;
};

}  // namespace slotladder
