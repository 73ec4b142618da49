// Linux: every name below the folder is made or opened relative to its
// parent's descriptor with O_NOFOLLOW, and files are created with O_EXCL,
// so nothing that already exists (a link made by an earlier entry, or
// planted by someone else) is followed or written through.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "arena/host/descriptor_linux.h"
#include "ladder/versions/archive_reader.h"
#include "ladder/versions/storage_failure.h"
#include "ladder/versions/upload.h"

namespace slotladder {

using slotarena::host::Descriptor;

namespace {

// The folder may exist already, made for an earlier, deeper path, so EEXIST passes and openat
// decides: it fails if the name is a link or a file. fchmod then gives 0755 whatever the umask
// took off.
Descriptor open_folder_at(int parent, const std::string& name, const std::string& path) {
  if (mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) throw storage_failure("make the folder", path);
  Descriptor folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) throw storage_failure("open the folder", path);
  if (fchmod(folder.get(), 0755) != 0) throw storage_failure("set the mode of", path);
  return folder;
}

// The folder that holds the entry's last name (made on the way), and that name.
std::pair<Descriptor, std::string> parent_of(int root, const std::string& folder, const std::string& relative) {
  // A duplicate, since `at` is replaced at each folder while the caller needs root again for the
  // next entry.
  Descriptor at(fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (at.get() < 0) throw storage_failure("open the folder", folder);
  std::string path = folder;
  std::size_t from = 0;
  // For "a/b/c" this makes or opens "a", then "b" inside it, and leaves "c" as the name to return.
  // Without a slash the loop is skipped and the root itself is the parent.
  for (auto slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', from)) {
    auto name = relative.substr(from, slash - from);
    path += "/" + name;
    at = open_folder_at(at.get(), name, path);
    from = slash + 1;
  }
  return {std::move(at), relative.substr(from)};
}

void write_all(int fd, const char* data, std::size_t size, const std::string& path) {
  // write may take less than it is offered: of 100 bytes it may take 60, and the next turn offers
  // the other 40. A call interrupted by a signal is simply repeated.
  while (size > 0) {
    auto n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw storage_failure("write", path);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

Descriptor create_file(int parent, const std::string& name, bool executable, const std::string& path) {
  Descriptor file(openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) throw storage_failure("create", path);
  if (fchmod(file.get(), executable ? 0755 : 0644) != 0) throw storage_failure("set the mode of", path);
  return file;
}

// Names, types and targets come from the checked entry; the reader, already standing on the
// matching header, supplies only a file's data.
void write_entry(ArchiveReader& reader, int root, const std::string& folder, const ArchiveEntry& entry,
                 std::vector<char>& buffer) {
  auto [parent, name] = parent_of(root, folder, entry.path);
  auto path = folder + "/" + entry.path;
  switch (entry.type) {
    case ArchiveEntry::Type::folder: open_folder_at(parent.get(), name, path); return;
    case ArchiveEntry::Type::symlink:
      if (symlinkat(entry.target.c_str(), parent.get(), name.c_str()) != 0) throw storage_failure("make the link", path);
      return;
    case ArchiveEntry::Type::file: {
      auto file = create_file(parent.get(), name, entry.executable, path);
      std::uint64_t written = 0;
      for (std::size_t n; (n = reader.read(buffer.data(), buffer.size())) > 0;) {
        written += n;
        // Compared before the write, so bytes beyond the counted size never reach the disk.
        if (written > entry.size)
          throw UploadFailure(UploadFailure::Kind::damaged, path + " reads longer than when it was checked");
        write_all(file.get(), buffer.data(), n, path);
      }
      return;
    }
  }
}

}  // namespace

void unpack_checked(std::string_view bytes, const CheckedUpload& checked, const std::string& folder) {
  // mkdir fails when the name exists, so the unpacking starts from a folder made here.
  if (mkdir(folder.c_str(), 0700) != 0) throw storage_failure("make the folder", folder);
  Descriptor root(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (root.get() < 0) throw storage_failure("open the folder", folder);
  if (fchmod(root.get(), 0755) != 0) throw storage_failure("set the mode of", folder);
  // No archive to read here: the upload's own bytes are the file's content.
  if (checked.kind == UploadKind::file) {
    const auto& entry = checked.entries.at(0);
    auto file = create_file(root.get(), entry.path, true, folder + "/" + entry.path);
    write_all(file.get(), bytes.data(), bytes.size(), folder + "/" + entry.path);
    return;
  }
  ArchiveReader reader(bytes);
  std::vector<char> buffer(1 << 16);
  std::size_t next = 0;
  // Counts entries the way check_upload did, so the positions match. With "./", "a", "b" in the
  // archive the checked indexes are 1 and 2: index 0 is passed over, then both entries are
  // written.
  for (std::uint64_t index = 0; reader.next() && next < checked.entries.size(); ++index) {
    if (checked.entries[next].index != index) continue;  // the archive's own "./"
    write_entry(reader, root.get(), folder, checked.entries[next], buffer);
    ++next;
  }
  // Entries left over mean that the archive ended before their positions came up.
  if (next != checked.entries.size())
    throw UploadFailure(UploadFailure::Kind::damaged, "the archive read shorter than when it was checked");
}

}  // namespace slotladder
