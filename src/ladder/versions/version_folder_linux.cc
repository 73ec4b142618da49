// Linux: a version is built in VERSIONS/.incoming-<sha>-<pid>-<n>, flushed
// to disk (syncfs), and renamed to VERSIONS/<sha> in one step, so that a
// reader (or a crash) never meets half of one.
#include "ladder/versions/version_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

#include "arena/base/arena_failure.h"
#include "arena/host/descriptor_linux.h"
#include "arena/host/folder_files.h"
#include "ladder/versions/storage_failure.h"
#include "ladder/versions/sha256.h"

namespace slotladder {

using slotarena::host::Descriptor;

namespace {

constexpr std::string_view incoming_prefix = ".incoming-";

// With `make` set, a folder that already exists is fine and a failure to open it throws. Without
// it, a missing VERSIONS comes back as a Descriptor below zero, which the caller must test before
// using; other errors still throw.
Descriptor open_versions(const std::string& versions, bool make) {
  if (make && mkdir(versions.c_str(), 0700) != 0 && errno != EEXIST) throw storage_failure("make the folder", versions);
  Descriptor folder(open(versions.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0 && !(errno == ENOENT && !make)) throw storage_failure("open the folder", versions);
  return folder;
}

// A symbolic link under this name is not a folder here, and an error from fstatat reads as "not
// there".
bool is_folder_at(int parent, const std::string& name) {
  struct stat st {};
  return fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Removes parent/name and all below it; links are removed, never followed.
void remove_tree_at(int parent, const std::string& name, const std::string& path) {
  // Files and links go at this first unlink, and a name already gone counts as removed. A folder
  // makes unlinkat fail with EISDIR (EPERM by POSIX), and just those two errors lead on to the
  // recursive part.
  if (unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT) return;
  if (errno != EISDIR && errno != EPERM) throw storage_failure("remove", path);
  Descriptor folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) throw storage_failure("open the folder", path);
  // The names are gathered before anything is deleted, so the folder does not change while readdir
  // walks it.
  std::vector<std::string> names;
  {
    // closedir also closes the descriptor that fdopendir was given, so the listing gets a
    // duplicate and `folder` stays open for the removals below.
    DIR* listing = fdopendir(fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    if (!listing) throw storage_failure("list the folder", path);
    while (auto* item = readdir(listing)) {
      std::string child = item->d_name;
      if (child != "." && child != "..") names.push_back(child);
    }
    closedir(listing);
  }
  for (const auto& child : names) remove_tree_at(folder.get(), child, path + "/" + child);
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) throw storage_failure("remove", path);
}

// O_EXCL makes an existing name an error, so this can only create a file and never overwrites one.
void write_new_file(int folder, const char* name, const std::string& path, std::string_view bytes) {
  Descriptor file(openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (file.get() < 0) throw storage_failure("create", path);
  // write may take fewer bytes than asked: of 10 bytes with 4 taken, the next turn writes 6 from
  // offset 4. A return of 0 counts as a failure, or the loop could spin forever.
  for (std::size_t done = 0; done < bytes.size();) {
    auto n = write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw storage_failure("write", path);
    done += static_cast<std::size_t>(n);
  }
}

// Only joins text and looks at no disk, so callers settle first that the folder exists.
StoredVersion located(const std::string& versions, const std::string& sha, UploadKind kind, bool already_there) {
  auto folder = versions + "/" + sha;
  return {sha, kind, folder, folder + "/files", already_there};
}

}  // namespace

// The hash and the checks come before the first disk access, so a refused upload does not even
// make VERSIONS. An upload stored before is checked again too, and the kind returned then comes
// from that check.
StoredVersion store_version(const std::string& versions, std::string_view bytes, std::string_view file_name,
                            const UploadLimits& limits, std::optional<std::string_view> expected_sha) {
  auto sha = sha256_hex(bytes);
  if (expected_sha && *expected_sha != sha)
    throw UploadFailure(UploadFailure::Kind::hash_mismatch,
                        "the bytes received hash to " + sha + ", not to " + std::string(*expected_sha));
  auto checked = check_upload(bytes, file_name, limits);
  auto root = open_versions(versions, true);
  // A shortcut that spares the unpacking. Two stores of one upload can both get past it; the
  // rename below settles which of them stays.
  if (is_folder_at(root.get(), sha)) return located(versions, sha, checked.kind, true);

  static std::atomic<unsigned long> serial{0};
  // The pid keeps apart processes that share VERSIONS, and the serial keeps apart the calls within
  // one process: the first store in process 42 builds in .incoming-<sha>-42-0.
  auto incoming = std::string(incoming_prefix) + sha + "-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  auto incoming_path = versions + "/" + incoming;
  if (mkdirat(root.get(), incoming.c_str(), 0700) != 0) throw storage_failure("make the folder", incoming_path);
  try {
    Descriptor folder(openat(root.get(), incoming.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // fchmod ignores the umask, so the folder ends up exactly 0755 however the process was
    // started.
    if (folder.get() < 0 || fchmod(folder.get(), 0755) != 0) throw storage_failure("open the folder", incoming_path);
    write_new_file(folder.get(), "upload", incoming_path + "/upload", bytes);
    write_new_file(folder.get(), "kind", incoming_path + "/kind", upload_kind_name(checked.kind));
    unpack_checked(bytes, checked, incoming_path + "/files");
    // This must come before the rename. Otherwise a crash could leave VERSIONS/<sha> in place with
    // contents that never reached the disk, and later stores would take it as complete.
    if (syncfs(folder.get()) != 0) throw storage_failure("flush", incoming_path);
    // rename does not replace a folder that has entries, and a stored version has at least
    // `upload` and `kind`, so an earlier one cannot be overwritten.
    if (renameat(root.get(), incoming.c_str(), root.get(), sha.c_str()) != 0) {
      // Another store of the same upload got there first: theirs stays.
      if (errno != EEXIST && errno != ENOTEMPTY) throw storage_failure("move into place", versions + "/" + sha);
      remove_tree_at(root.get(), incoming, incoming_path);
      return located(versions, sha, checked.kind, true);
    }
    // The syncfs above ran before the rename, so the new name in VERSIONS needs a flush of its
    // own.
    fsync(root.get());
  } catch (...) {
    // A failed cleanup is swallowed so that the `throw` below passes on the first error, the one
    // that tells why the store failed.
    try {
      remove_tree_at(root.get(), incoming, incoming_path);
    } catch (const UploadFailure&) {
      // clear_incoming takes it at the next start
    }
    throw;
  }
  return located(versions, sha, checked.kind, false);
}

std::optional<StoredVersion> find_version(const std::string& versions, std::string_view sha) {
  if (!is_sha256_hex(sha)) return std::nullopt;
  auto root = open_versions(versions, false);
  if (root.get() < 0 || !is_folder_at(root.get(), std::string(sha))) return std::nullopt;
  // The kind as stored beside the upload: a worker finds its cached
  // versions at every lease, and an upload may be 16 MiB. A folder stored
  // before the kind was kept has its upload classified again.
  std::optional<std::string> kind_name;
  try {
    kind_name = slotarena::host::read_file_in(versions, std::string(sha) + "/kind");
  } catch (const slotarena::ArenaFailure&) {
  }
  // A kind file that is missing, cannot be read or holds an unknown name leads past this line to
  // the classification below.
  if (auto kind = kind_name ? upload_kind_from_name(*kind_name) : std::nullopt)
    return located(versions, std::string(sha), *kind, true);
  auto upload = read_stored_upload(versions, sha);
  if (!upload) return std::nullopt;
  // The cap is one byte above the upload's own size (1001 for 1000 bytes), so a lower default cap
  // cannot refuse what is already stored.
  return located(versions, std::string(sha), classify_upload(*upload, {.max_upload = upload->size() + 1}), true);
}

// ArenaFailure is turned into UploadFailure here, so callers meet the same exception type as from
// a store.
std::optional<std::string> read_stored_upload(const std::string& versions, std::string_view sha) {
  if (!is_sha256_hex(sha)) return std::nullopt;
  try {
    return slotarena::host::read_file_in(versions, std::string(sha) + "/upload");
  } catch (const slotarena::ArenaFailure& failure) {
    throw UploadFailure(UploadFailure::Kind::storage, failure.text);
  }
}

void clear_incoming(const std::string& versions) {
  auto root = open_versions(versions, false);
  if (root.get() < 0) return;
  std::vector<std::string> stale;
  {
    DIR* listing = fdopendir(fcntl(root.get(), F_DUPFD_CLOEXEC, 0));
    if (!listing) throw storage_failure("list the folder", versions);
    while (auto* item = readdir(listing)) {
      std::string name = item->d_name;
      // rfind from position 0 can match only at the start, so this tests for the prefix without
      // searching the whole name.
      if (name.rfind(incoming_prefix, 0) == 0) stale.push_back(name);
    }
    closedir(listing);
  }
  // Removal starts once the listing is closed. The first failure throws and leaves the remaining
  // names for another call.
  for (const auto& name : stale) remove_tree_at(root.get(), name, versions + "/" + name);
}

}  // namespace slotladder
