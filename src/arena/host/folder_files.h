// Files inside a folder that others may be able to write to, as a run folder
// or a folder returned from another machine. The folder itself is taken as
// named (its path is the user's), but below it no symbolic link is followed,
// neither at a sub-folder nor at the file, and only regular files are read
// or written: a link planted at stderr/game0-seat0.txt must not make the
// arena, perhaps running as root, write a player's output over its target.
// Whatever sits in the way is a run_files ArenaFailure naming it.
//
// `relative` is a plain relative path below the folder: "results.jsonl",
// "stderr/game0-seat0.txt". One implementation file per platform
// (folder_files_linux.cc).
#pragma once

#include <optional>
#include <string>

namespace slotarena::host {

enum class WriteMode {
  replace_content,  // created when missing, emptied when there
  append,           // created when missing
};

// A descriptor open for writing, close-on-exec; the caller closes it.
int open_for_writing(const std::string& folder, const std::string& relative, WriteMode mode);

// The whole file; none when it (or a folder on its way) does not exist.
std::optional<std::string> read_file_in(const std::string& folder, const std::string& relative);

// Makes the sub-folder, and those on its way, when missing.
void make_folder_in(const std::string& folder, const std::string& relative);

// Removes the file (a link there is removed, not followed); one already gone
// is not an error.
void remove_file_in(const std::string& folder, const std::string& relative);

// Replaces the file's content in one rename from a new file beside it
// (NAME.new), so that a reader never sees half of it.
void replace_file_in(const std::string& folder, const std::string& relative, const std::string& text);

// Refuses, as the others do, a link or anything but a regular file at
// `relative` or on its way there; nothing there at all is fine.
void check_file_in(const std::string& folder, const std::string& relative);

// Cuts an open file to `size` bytes.
void truncate_open_file(int fd, long long size, const std::string& name);

}  // namespace slotarena::host
