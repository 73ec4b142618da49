// The checks read the whole archive once, data included, before anything is
// written: a header's size may lie, and a compressed stream may unfold to
// far more than it claims, so only the bytes really read are counted.
#include "ladder/versions/upload.h"

#include <archive.h>
#include <archive_entry.h>

#include <unordered_map>

#include "arena/base/run_path.h"
#include "ladder/versions/archive_reader.h"
#include "ladder/versions/upload_failure.h"

namespace slotladder {

namespace {

using Kind = UploadFailure::Kind;
using Type = ArchiveEntry::Type;

constexpr std::size_t max_name = 255;     // bytes of one name, as Linux file systems take them
constexpr std::size_t max_target = 4095;  // bytes of a link's target, as Linux takes it

// Decodes each character and refuses a stray continuation byte, a form longer than needed, a
// surrogate and a code above 0x10ffff. `least` holds the smallest code each length may carry: the
// bytes c0 af decode to 0x2f, below the 0x80 that two bytes must reach, so they fail.
bool is_utf8(std::string_view text) {
  static constexpr std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    // The number of continuation bytes, told from the lead byte's top bits; 4 marks a byte that
    // cannot lead, such as 0x80 or 0xf8.
    std::size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    // With e2 82 at the end of the text, `more` is 2 but only 2 bytes are left, the lead byte
    // included, so the character is incomplete.
    if (more == 4 || more >= text.size() - i) return false;  // no lead byte, or cut short
    std::uint32_t code = more == 0 ? c : c & (0x3fu >> more);
    for (std::size_t k = 1; k <= more; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = code << 6 | (next & 0x3f);
    }
    if (code < least[more] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += more + 1;
  }
  return true;
}

// A name as a message shows it: printable ASCII as it is, every other byte
// as \xNN, long names cut.
std::string shown(std::string_view name) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string text = "\"";
  for (std::size_t i = 0; i < name.size() && i < 200; ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\') {
      text += "\\x";
      text += hex[c >> 4];
      text += hex[c & 15];
    } else {
      text += static_cast<char>(c);
    }
  }
  if (name.size() > 200) text += "...";
  return text + "\"";
}

[[noreturn]] void refuse(Kind kind, std::string_view name, const std::string& why) {
  throw UploadFailure(kind, shown(name) + ": " + why);
}

// Splits at every '/' and keeps empty names: "a//b" gives "a", "", "b", and an empty path gives
// one empty name, so the result is never empty. The views point into the text behind `path`, which
// must outlive them.
std::vector<std::string_view> names_of(std::string_view path) {
  std::vector<std::string_view> names;
  std::size_t from = 0;
  for (;;) {
    auto slash = path.find('/', from);
    names.push_back(path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from));
    if (slash == std::string_view::npos) return names;
    from = slash + 1;
  }
}

void check_size(std::string_view bytes, const UploadLimits& limits) {
  if (bytes.empty()) throw UploadFailure(Kind::empty, "the upload is empty; send the bot's file or an archive of its folder");
  if (bytes.size() > limits.max_upload)
    throw UploadFailure(Kind::too_large, "the upload has " + std::to_string(bytes.size()) + " bytes, more than the cap of " +
                                             std::to_string(limits.max_upload));
}

// An entry's path as stored: tar keeps raw bytes, zip may keep UTF-8 that
// the C locale cannot convert, so the UTF-8 form is the fallback.
std::string raw_path(archive_entry* entry) {
  const char* path = archive_entry_pathname(entry);
  if (!path) path = archive_entry_pathname_utf8(entry);
  return path ? path : "";
}

std::string raw_target(archive_entry* entry) {
  const char* target = archive_entry_symlink(entry);
  if (!target) target = archive_entry_symlink_utf8(entry);
  return target ? target : "";
}

// "./" in front (tar -C DIR . writes them) and a folder's trailing '/' off.
std::string stripped(std::string_view path) {
  // Slashes that follow a "./" go with it, else ".//a" would turn into the absolute "/a". The loop
  // repeats, so "././/a/" ends up as "a".
  while (path.substr(0, 2) == "./") {
    path.remove_prefix(2);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  }
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "." || path == "./") return "";
  return std::string(path);
}

// Judges the stripped path but shows the raw one in messages, so the author can find the entry as
// it is stored. The order of the tests picks the message: ".." is looked for before
// is_plain_run_path, to get its own wording.
void check_path(std::string_view raw, const std::string& path, const UploadLimits& limits) {
  if (raw.empty()) throw UploadFailure(Kind::bad_name, "an entry of the archive has no name");
  if (raw.front() == '/')
    refuse(Kind::bad_name, raw, "an absolute path; archive the folder's content with relative paths (tar -C DIR .)");
  auto names = names_of(path);
  for (auto name : names)
    if (name == "..") refuse(Kind::bad_name, raw, "a path in an archive may not contain \"..\"");
  if (!is_utf8(raw)) refuse(Kind::bad_name, raw, "a name that is not valid UTF-8; rename it");
  if (!slotarena::is_plain_run_path(path))
    refuse(Kind::bad_name, raw, "an empty or \".\" name, or an odd character (control characters, ':' and '\\' are refused)");
  if (path.size() > limits.max_path)
    refuse(Kind::bad_name, raw, "a path longer than " + std::to_string(limits.max_path) + " bytes");
  for (auto name : names)
    if (name.size() > max_name) refuse(Kind::bad_name, raw, "a name longer than 255 bytes");
  // The last name counts too: with a cap of 32, a file may sit under at most 31 folders.
  if (names.size() > limits.max_depth)
    refuse(Kind::bad_name, raw, "more than " + std::to_string(limits.max_depth) + " folders deep");
}

// Where a link's target leads, name by name, from the link's folder; none
// when it climbs out of the archive's folder. `passed` gets each path the
// way goes through (every one but the last).
std::optional<std::vector<std::string>> resolved(const std::string& link, std::string_view target,
                                                 std::vector<std::string>* passed = nullptr) {
  // Starts in the link's own folder and works on the text alone, never on the disk. For the link
  // "a/b/l" with the target "../c/d" it starts at a, b; ".." leaves a; then "a/c" is noted in
  // `passed`, and the answer is a, c, d.
  std::vector<std::string> at;
  auto names = names_of(link);
  for (std::size_t i = 0; i + 1 < names.size(); ++i) at.emplace_back(names[i]);
  auto steps = names_of(target);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto name = steps[i];
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // Climbing above the top is refused at once, even if later names would lead back in.
      if (at.empty()) return std::nullopt;
      at.pop_back();
      continue;
    }
    at.emplace_back(name);
    if (passed && i + 1 < steps.size()) {
      std::string path;
      for (const auto& part : at) path += (path.empty() ? "" : "/") + part;
      passed->push_back(path);
    }
  }
  return at;
}

// Gives the target back unchanged once it passes. link.path must be set and checked before, as the
// way is worked out from it. What the archive holds is not looked at, so a target that names no
// entry is accepted.
std::string check_target(const ArchiveEntry& link, std::string_view target) {
  std::string shown_link = link.path + " -> " + std::string(target);
  if (target.empty()) refuse(Kind::link, shown_link, "a link to nothing");
  if (target.front() == '/')
    refuse(Kind::link, shown_link, "a link to an absolute path leaves the bot's folder; make it relative");
  if (!is_utf8(target)) refuse(Kind::bad_name, shown_link, "a link's target that is not valid UTF-8");
  for (unsigned char c : target)
    if (c < 0x20 || c == 0x7f || c == '\\') refuse(Kind::bad_name, shown_link, "a control character or '\\' in a link");
  if (target.size() > max_target) refuse(Kind::bad_name, shown_link, "a link's target longer than 4095 bytes");
  if (!resolved(link.path, target)) refuse(Kind::link, shown_link, "a link that leaves the bot's folder");
  return std::string(target);
}

// What the archive holds at each path, folders implied by deeper paths
// included: a name is a folder, a file or a link, never two of them.
class Tree {
 public:
  // Enters each parent as a folder before the entry itself: "a/b/c" enters "a", "a/b", then
  // "a/b/c". try_emplace leaves a type already there in place, so a clash shows in either order: a
  // link "a" followed by "a/b" fails in the loop, "a/b" followed by a link "a" fails at the end.
  void add(const ArchiveEntry& entry) {
    auto names = names_of(entry.path);
    std::string prefix;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
      if (i) prefix += '/';
      prefix += names[i];
      auto [at, added] = types_.try_emplace(prefix, Type::folder);
      if (at->second == Type::symlink) refuse(Kind::link, entry.path, "inside the link " + prefix + ", which is refused");
      if (at->second == Type::file) refuse(Kind::bad_name, entry.path, prefix + " is both a file and a folder");
    }
    auto [at, added] = types_.try_emplace(entry.path, entry.type);
    // A folder may be listed after its contents, or more than once; nothing else may repeat.
    if (added || (at->second == Type::folder && entry.type == Type::folder)) return;
    refuse(Kind::bad_name, entry.path,
           at->second == entry.type ? "stored twice in the archive" : "both a folder and a file or link");
  }

  // A link whose way passes through another link could climb out through
  // it, whatever its own ".." seem to say; the link's last name may be one.
  void check_link_way(const ArchiveEntry& link) const {
    // If "d" is a link to "a/b", a link at the top to "d/../f" reads as "f", yet the system would
    // follow d and arrive at "a/f". Here "d" lands in `passed`, is found to be a link, and the
    // entry is refused.
    std::vector<std::string> passed;
    resolved(link.path, link.target, &passed);
    for (const auto& path : passed) {
      auto at = types_.find(path);
      if (at != types_.end() && at->second == Type::symlink)
        refuse(Kind::link, link.path + " -> " + link.target,
               "a link through another link (" + path + "); point it at the file itself");
    }
  }

 private:
  // Keyed by the stripped path, so without a trailing '/'; filled by add and only read by
  // check_link_way.
  std::unordered_map<std::string, Type> types_;
};

}  // namespace

std::string_view upload_kind_name(UploadKind kind) {
  switch (kind) {
    case UploadKind::file: return "file";
    case UploadKind::tar: return "tar";
    case UploadKind::zip: return "zip";
  }
  return "file";
}

// Searches through upload_kind_name, so both directions share one spelling. Case matters, and an
// unknown name gives none.
std::optional<UploadKind> upload_kind_from_name(std::string_view name) {
  for (auto kind : {UploadKind::file, UploadKind::tar, UploadKind::zip})
    if (upload_kind_name(kind) == name) return kind;
  return std::nullopt;
}

UploadKind classify_upload(std::string_view bytes, const UploadLimits& limits) {
  // Stays outside the try: the catch below would take an empty or oversized upload for a single
  // file instead of passing the failure on.
  check_size(bytes, limits);
  try {
    ArchiveReader reader(bytes);
    if (!reader.next()) return UploadKind::file;
    if (reader.format() == ARCHIVE_FORMAT_TAR) return UploadKind::tar;
    if (reader.format() == ARCHIVE_FORMAT_ZIP && bytes.substr(0, 4) == std::string_view("PK\3\4", 4))
      return UploadKind::zip;
    return UploadKind::file;
  } catch (const UploadFailure& failure) {
    // A storage failure speaks of this machine, not of the bytes, so it must not decide the kind.
    // Any other failure only means that the bytes are no readable archive.
    if (failure.kind() == Kind::storage) throw;
    return UploadKind::file;
  }
}

void check_file_name(std::string_view name) {
  if (name.empty()) throw UploadFailure(Kind::bad_name, "the uploaded file has no name; send it with its file name");
  // is_plain_run_path also judges whole paths in check_path, so '/' needs a test of its own here.
  if (name.find('/') != std::string_view::npos)
    refuse(Kind::bad_name, name, "a file's name may not contain '/'; send the file under its own name");
  if (!is_utf8(name)) refuse(Kind::bad_name, name, "a name that is not valid UTF-8; rename it");
  if (!slotarena::is_plain_run_path(name))
    refuse(Kind::bad_name, name, "\".\", \"..\" or an odd character (control characters, ':' and '\\' are refused)");
  if (name.size() > max_name) refuse(Kind::bad_name, name, "a name longer than 255 bytes");
}

CheckedUpload check_upload(std::string_view bytes, std::string_view file_name, const UploadLimits& limits) {
  CheckedUpload checked;
  checked.kind = classify_upload(bytes, limits);
  if (checked.kind == UploadKind::file) {
    check_file_name(file_name);
    checked.entries.push_back({std::string(file_name), Type::file, bytes.size(), true, {}, 0});
    checked.unpacked_bytes = bytes.size();
    return checked;
  }
  ArchiveReader reader(bytes);
  Tree tree;
  std::vector<char> buffer(1 << 16);
  std::uint64_t index = 0;
  bool any_file = false;
  for (archive_entry* entry; (entry = reader.next()); ++index) {
    // The index counts from 0, so with a cap of 10000 the entry at index 10000, the 10001st, is
    // refused. The archive's own "./" counts too.
    if (index >= limits.max_files)
      throw UploadFailure(Kind::too_many_files, "the archive has more than " + std::to_string(limits.max_files) +
                                                    " entries, the cap; leave out what the bot does not need");
    auto raw = raw_path(entry);
    // Tested before the type, so a hard link gets this message whatever type it reports.
    if (archive_entry_hardlink(entry) || archive_entry_hardlink_utf8(entry))
      refuse(Kind::link, raw, "a hard link; archive the file itself (tar --hard-dereference)");
    ArchiveEntry checked_entry;
    // The position in the archive, not in `entries`: the `continue` below still advances it, and
    // unpack_checked finds the same entry again by it.
    checked_entry.index = index;
    switch (archive_entry_filetype(entry)) {
      case AE_IFREG: checked_entry.type = Type::file; break;
      case AE_IFDIR: checked_entry.type = Type::folder; break;
      case AE_IFLNK: checked_entry.type = Type::symlink; break;
      case AE_IFCHR:
      case AE_IFBLK: refuse(Kind::special_file, raw, "a device file; a bot's folder holds files, folders and links only");
      case AE_IFIFO: refuse(Kind::special_file, raw, "a FIFO; a bot's folder holds files, folders and links only");
      case AE_IFSOCK: refuse(Kind::special_file, raw, "a socket; a bot's folder holds files, folders and links only");
      default: refuse(Kind::special_file, raw, "neither a file, a folder nor a link");
    }
    checked_entry.path = stripped(raw);
    // The raw name is needed as well: an entry with no name at all also gives an empty path, and
    // must go on to check_path to be refused.
    if (checked_entry.path.empty() && checked_entry.type == Type::folder && !raw.empty() && raw.front() != '/')
      continue;  // the archive's own folder, "./"
    if (checked_entry.type != Type::folder && !raw.empty() && raw.back() == '/')
      refuse(Kind::bad_name, raw, "a file or link whose name ends in '/'");
    check_path(raw, checked_entry.path, limits);
    if (checked_entry.type == Type::symlink) checked_entry.target = check_target(checked_entry, raw_target(entry));
    if (checked_entry.type == Type::file) {
      checked_entry.executable = (archive_entry_perm(entry) & 0111) != 0;
      any_file = true;
      // The cap covers all files together and is tested after each piece of at most 64 KiB, so
      // reading stops soon after it is passed.
      for (std::size_t n; (n = reader.read(buffer.data(), buffer.size())) > 0;) {
        checked_entry.size += n;
        checked.unpacked_bytes += n;
        if (checked.unpacked_bytes > limits.max_unpacked)
          throw UploadFailure(Kind::unpacked_too_large, "the archive unpacks to more than " +
                                                            std::to_string(limits.max_unpacked) +
                                                            " bytes, the cap; leave out what the bot does not need");
      }
    }
    tree.add(checked_entry);
    checked.entries.push_back(std::move(checked_entry));
  }
  // Only now are all links known: one may pass through a link that is stored after it.
  for (const auto& entry : checked.entries)
    if (entry.type == Type::symlink) tree.check_link_way(entry);
  if (!any_file) throw UploadFailure(Kind::empty, "the archive holds no file; archive the bot's folder with its files");
  return checked;
}

CheckedUpload unpack_upload(std::string_view bytes, std::string_view file_name, const std::string& folder,
                            const UploadLimits& limits) {
  // The check throws before `folder` is made, so a refused upload leaves nothing on disk.
  auto checked = check_upload(bytes, file_name, limits);
  unpack_checked(bytes, checked, folder);
  return checked;
}

}  // namespace slotladder
