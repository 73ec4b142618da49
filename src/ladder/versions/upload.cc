#include "ladder/versions/upload.h"

#include "ladder/versions/upload_failure.h"

namespace slotladder {

std::string_view upload_kind_name(UploadKind kind) {
  switch (kind) {
    case UploadKind::file: return "file";
    case UploadKind::tar: return "tar";
    case UploadKind::zip: return "zip";
  }
  return "file";
}

std::optional<UploadKind> upload_kind_from_name(std::string_view name) {
  for (auto kind : {UploadKind::file, UploadKind::tar, UploadKind::zip})
    if (upload_kind_name(kind) == name) return kind;
  return std::nullopt;
}

UploadKind classify_upload(std::string_view, const UploadLimits&) {
  throw UploadFailure(UploadFailure::Kind::storage, "uploads are not checked yet");
}
void check_file_name(std::string_view) {
  throw UploadFailure(UploadFailure::Kind::storage, "uploads are not checked yet");
}
CheckedUpload check_upload(std::string_view, std::string_view, const UploadLimits&) {
  throw UploadFailure(UploadFailure::Kind::storage, "uploads are not checked yet");
}
CheckedUpload unpack_upload(std::string_view, std::string_view, const std::string&, const UploadLimits&) {
  throw UploadFailure(UploadFailure::Kind::storage, "uploads are not unpacked yet");
}

}  // namespace slotladder
