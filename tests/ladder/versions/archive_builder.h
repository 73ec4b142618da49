// Archives made in the test with libarchive's own writer: good ones, and the
// hostile ones an upload must be refused for (paths that climb out, links,
// devices, bombs), each a few lines of a table.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace slotladder::testing {

struct Item {
  Item(std::string path, std::string data = "", unsigned type = AE_IFREG, int perm = 0644, std::string link = "",
       std::string hardlink = "")
      : path(std::move(path)), data(std::move(data)), type(type), perm(perm), link(std::move(link)),
        hardlink(std::move(hardlink)) {}
  std::string path;
  std::string data;
  unsigned type;         // AE_IFREG, AE_IFDIR, AE_IFLNK, AE_IFCHR, AE_IFIFO ...
  int perm;
  std::string link;      // a symlink's target
  std::string hardlink;  // set: a hard link to this path
};

enum class Format { tar, tar_gz, tar_xz, tar_zstd, zip };

inline std::string make_archive(Format format, const std::vector<Item>& items) {
  archive* a = archive_write_new();
  if (format == Format::zip) {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_gnutar(a);  // raw name bytes, long names
    if (format == Format::tar_gz) archive_write_add_filter_gzip(a);
    if (format == Format::tar_xz) archive_write_add_filter_xz(a);
    if (format == Format::tar_zstd) archive_write_add_filter_zstd(a);
    archive_write_set_bytes_in_last_block(a, 1);  // as the compressors' own programs write it: no padding
  }
  std::string out;
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* to, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(to)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& item : items) {
    archive_entry* entry = archive_entry_new();
    archive_entry_copy_pathname(entry, item.path.c_str());
    archive_entry_set_filetype(entry, item.type);
    archive_entry_set_perm(entry, item.perm);
    if (item.type == AE_IFLNK) archive_entry_copy_symlink(entry, item.link.c_str());
    if (!item.hardlink.empty()) archive_entry_copy_hardlink(entry, item.hardlink.c_str());
    if (item.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    archive_entry_set_size(entry, item.type == AE_IFREG && item.hardlink.empty() ? item.data.size() : 0);
    if (archive_write_header(a, entry) < ARCHIVE_WARN)
      throw std::runtime_error(std::string("test archive: ") + archive_error_string(a));
    if (item.type == AE_IFREG && item.hardlink.empty()) archive_write_data(a, item.data.data(), item.data.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

inline std::string tar(const std::vector<Item>& items) { return make_archive(Format::tar, items); }

// A new, empty folder that is removed with the object.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ladder-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace slotladder::testing
