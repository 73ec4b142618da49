// Descriptors, pipes and files as slotarena uses them. One implementation
// file per platform, chosen by the build (files_linux.cc).
#pragma once

#include <string>
#include <vector>

namespace slotarena::host {

// Reads what is there without blocking; false at end of input.
bool read_available(int fd, std::string& into);
// Reads until end of input.
std::string read_all(int fd);
void close_fd(int fd);
// Writes all of `text` to the file with one append; throws ArenaFailure.
void append_line(int fd, const std::string& text);

// A pipe whose ends are close-on-exec; the reader does not block.
struct Pipe {
  int reader = -1;
  int writer = -1;
};
Pipe make_pipe();

// Waits until one of `fds` is readable or has ended, or `seconds` pass;
// returns the readable ones.
std::vector<int> wait_readable(const std::vector<int>& fds, double seconds);

// A new folder of mode 0700 in the system's temporary folder, handed to the
// user and group `owner` unless that is -1. Throws ArenaFailure.
std::string make_private_folder(int owner = -1);

// Removes a folder and everything in it; one already gone is not an error.
void remove_folder(const std::string& path);

}  // namespace slotarena::host
