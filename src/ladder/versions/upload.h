// What an author uploads as a version: one file (a script, a binary), or a
// tar (plain, or compressed with gzip, xz or zstd) or zip archive of a
// folder. The kind is told from the bytes, never from the file's name.
//
// An archive is checked whole before anything of it is written: its entries
// are read through (the data too, so that the sizes counted are the real
// ones, not the headers' claims) and each path, type and link is judged.
// Only then is it unpacked, into a fresh folder, with no link followed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slotladder {

enum class UploadKind { file, tar, zip };

// "file", "tar", "zip": the spelling of the database and of the API.
std::string_view upload_kind_name(UploadKind kind);
std::optional<UploadKind> upload_kind_from_name(std::string_view name);

struct UploadLimits {
  std::uint64_t max_upload = 16ull << 20;     // bytes as uploaded
  std::uint64_t max_unpacked = 256ull << 20;  // all files of an archive added up
  std::uint64_t max_files = 10000;            // entries of an archive, folders included
  std::size_t max_depth = 32;                 // names in one path
  std::size_t max_path = 1024;                // bytes of one path
};

// The kind by content: an archive libarchive reads as tar or zip (its first
// entry readable; a zip starts with its first local header, so a script
// with a zip appended stays a file), else a single file. Throws UploadFailure (empty,
// too_large) only for what no kind can hold.
UploadKind classify_upload(std::string_view bytes, const UploadLimits& limits = {});

// A single file's name: one plain name (no '/', not "." or "..", no control
// character, ':' or '\\'), valid UTF-8, at most 255 bytes. Throws
// UploadFailure::bad_name saying why.
void check_file_name(std::string_view name);

struct ArchiveEntry {
  enum class Type { file, folder, symlink };
  std::string path;  // plain relative path, "./" and a folder's trailing '/' taken off
  Type type = Type::file;
  std::uint64_t size = 0;   // bytes of a file, counted while reading it
  bool executable = false;  // a file any of whose execute bits is set: stored 0755, else 0644
  std::string target;       // a symlink's target, relative, staying inside
  std::uint64_t index = 0;  // its position among the archive's entries
};

struct CheckedUpload {
  UploadKind kind = UploadKind::file;
  std::vector<ArchiveEntry> entries;  // in the archive's order; a single file is one entry
  std::uint64_t unpacked_bytes = 0;
};

// Checks the upload against `limits` and the rules above; `file_name` is the
// uploaded name, used (and checked) for a single file only. Throws
// UploadFailure naming the first offending entry.
CheckedUpload check_upload(std::string_view bytes, std::string_view file_name, const UploadLimits& limits = {});

// Checks, then writes the upload's files into `folder`, which must not exist
// yet (it is made 0755; its parent is taken as named). Folders 0755, files
// 0755 or 0644, no owner, time or other bit taken from the archive; nothing
// existing is followed or overwritten. A single file becomes
// folder/<file_name>, 0755. On a failure the caller removes `folder`.
CheckedUpload unpack_upload(std::string_view bytes, std::string_view file_name, const std::string& folder,
                            const UploadLimits& limits = {});

// The writing half of unpack_upload, for a caller that checked already:
// `checked` must be check_upload's answer for these same bytes and limits.
void unpack_checked(std::string_view bytes, const CheckedUpload& checked, const std::string& folder);

}  // namespace slotladder
