// An upload fed any bytes: either it is refused with a typed failure that is
// the upload's fault (never the server's), or it unpacks into a fresh
// folder where everything found matches what the check promised: only
// files (0755 or 0644), folders (0755) and links whose targets stay inside,
// nothing outside the folder touched.
//
// Input: one byte choosing the uploaded name's shape, then the upload.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "fuzz_support.h"
#include "ladder/versions/upload.h"
#include "ladder/versions/upload_failure.h"

namespace {

namespace fs = std::filesystem;
using slotladder::ArchiveEntry;

const std::string& scratch() {
  static const std::string folder = [] {
    std::string pattern = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                          "/upload-check-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern.data()));
  }();
  return folder;
}

// Where a link leads, without touching the disk; false when it climbs out.
bool stays_inside(const std::string& link, const std::string& target) {
  if (target.empty() || target[0] == '/') return false;
  int depth = static_cast<int>(std::count(link.begin(), link.end(), '/'));
  for (std::size_t from = 0; from <= target.size();) {
    auto slash = target.find('/', from);
    auto name = target.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (name == "..") {
      if (--depth < 0) return false;
    } else if (!name.empty() && name != ".") {
      ++depth;
    }
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes bytes(data, size);
  static const char* names[] = {"bot", "../bot", "a/b", "", "bot\n", ".."};
  std::string file_name = names[bytes.byte() % 6];
  std::string upload(bytes.take(size));
  slotladder::UploadLimits limits{.max_upload = 1 << 20, .max_unpacked = 4 << 20, .max_files = 256, .max_depth = 8,
                                  .max_path = 256};
  auto folder = scratch() + "/files";
  try {
    auto checked = slotladder::unpack_upload(upload, file_name, folder, limits);
    FUZZ_CHECK(checked.unpacked_bytes <= limits.max_unpacked);
    FUZZ_CHECK(checked.entries.size() <= limits.max_files);
    std::map<std::string, const ArchiveEntry*> promised;
    for (const auto& entry : checked.entries) promised[entry.path] = &entry;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
      auto relative = it->path().lexically_relative(folder).string();
      struct stat st {};
      FUZZ_CHECK(lstat(it->path().c_str(), &st) == 0, "%s", relative.c_str());
      auto found = promised.find(relative);
      if (S_ISDIR(st.st_mode)) {
        FUZZ_CHECK((st.st_mode & 07777) == 0755, "%s", relative.c_str());
        FUZZ_CHECK(found == promised.end() || found->second->type == ArchiveEntry::Type::folder);
      } else if (S_ISREG(st.st_mode)) {
        FUZZ_CHECK(found != promised.end() && found->second->type == ArchiveEntry::Type::file, "%s", relative.c_str());
        FUZZ_CHECK((st.st_mode & 07777) == (found->second->executable ? 0755u : 0644u), "%s", relative.c_str());
        FUZZ_CHECK(static_cast<std::uint64_t>(st.st_size) == found->second->size, "%s", relative.c_str());
        FUZZ_CHECK(st.st_nlink == 1, "%s", relative.c_str());
      } else {
        FUZZ_CHECK(S_ISLNK(st.st_mode), "%s is no file, folder or link", relative.c_str());
        FUZZ_CHECK(found != promised.end() && found->second->type == ArchiveEntry::Type::symlink);
        auto target = fs::read_symlink(it->path()).string();
        FUZZ_CHECK(target == found->second->target && stays_inside(relative, target), "%s -> %s", relative.c_str(),
                   target.c_str());
      }
    }
    if (checked.kind == slotladder::UploadKind::file) FUZZ_CHECK(checked.entries.at(0).path == file_name);
  } catch (const slotladder::UploadFailure& failure) {
    FUZZ_CHECK(failure.kind() != slotladder::UploadFailure::Kind::storage, "%s", failure.what());
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  FUZZ_CHECK(!fs::exists(fs::symlink_status(folder)));
  // Nothing beside the folder was made.
  FUZZ_CHECK(fs::is_empty(scratch()));
  return 0;
}
