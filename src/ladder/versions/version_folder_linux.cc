#include "ladder/versions/version_folder.h"

#include "ladder/versions/upload_failure.h"

namespace slotladder {

StoredVersion store_version(const std::string&, std::string_view, std::string_view, const UploadLimits&,
                            std::optional<std::string_view>) {
  throw UploadFailure(UploadFailure::Kind::storage, "versions are not stored yet");
}
std::optional<StoredVersion> find_version(const std::string&, std::string_view) { return std::nullopt; }
std::optional<std::string> read_stored_upload(const std::string&, std::string_view) { return std::nullopt; }
void clear_incoming(const std::string&) {}

}  // namespace slotladder
