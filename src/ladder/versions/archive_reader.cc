/*
 * Walks the entries of a tar or zip held in memory and turns libarchive's status codes into
 * UploadFailure: storage when the library lacks a format or filter, damaged when the bytes cannot
 * be read. A caller calls next(), then read() until it gives 0, and so on; format() has a meaning
 * only after a successful next(). The bytes are not copied, so they must outlive the reader.
 */
#include "ladder/versions/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include "ladder/versions/upload_failure.h"

namespace slotladder {

namespace {

void require(int status, const char* what) {
  // ARCHIVE_WARN here means the filter would run an outside program.
  if (status != ARCHIVE_OK)
    throw UploadFailure(UploadFailure::Kind::storage, std::string("this libarchive cannot read ") + what + " by itself");
}

}  // namespace

ArchiveReader::ArchiveReader(std::string_view bytes) : archive_(archive_read_new()) {
  if (!archive_) throw UploadFailure(UploadFailure::Kind::storage, "cannot start libarchive");
  try {
    require(archive_read_support_filter_gzip(archive_), "gzip");
    require(archive_read_support_filter_xz(archive_), "xz");
    require(archive_read_support_filter_zstd(archive_), "zstd");
    require(archive_read_support_format_tar(archive_), "tar");
    // The central directory, as unzip reads it, not the local headers.
    require(archive_read_support_format_zip_seekable(archive_), "zip");
    if (archive_read_open_memory(archive_, bytes.data(), bytes.size()) != ARCHIVE_OK) damaged("open");
  } catch (...) {
    // A constructor that throws never gets its destructor run, so the handle is freed here.
    archive_read_free(archive_);
    throw;
  }
}

ArchiveReader::~ArchiveReader() { archive_read_free(archive_); }

archive_entry* ArchiveReader::next() {
  archive_entry* entry = nullptr;
  int status = archive_read_next_header(archive_, &entry);
  if (status == ARCHIVE_EOF) return nullptr;
  // ARCHIVE_WARN ends here too: an entry libarchive could read only with reservations is refused.
  if (status != ARCHIVE_OK) damaged("read an entry of");
  return entry;
}

std::size_t ArchiveReader::read(char* buffer, std::size_t size) {
  auto n = archive_read_data(archive_, buffer, size);
  if (n < 0) damaged("read a file of");
  return static_cast<std::size_t>(n);
}

// The mask drops the variant: ustar, 0x30001, becomes ARCHIVE_FORMAT_TAR, 0x30000.
int ArchiveReader::format() const { return archive_format(archive_) & ARCHIVE_FORMAT_BASE_MASK; }

void ArchiveReader::damaged(const char* doing) const {
  const char* why = archive_error_string(archive_);
  throw UploadFailure(UploadFailure::Kind::damaged, std::string("cannot ") + doing + " the archive: " +
                                                        (why ? why : "it is damaged or cut short"));
}

}  // namespace slotladder
