/*
 * Two pipes carry the players' standard error to one pump thread, which copies each into its file
 * up to the cap and discards the rest. The pump ends only when both pipes report their end, which
 * needs every write end closed, this object's own included. So finish closes those, joins the
 * thread, and only then reads what the pump recorded.
 */
#include "arena/game/stderr_capture.h"

#include <vector>

#include "arena/host/folder_files.h"

namespace slotarena {

StderrCapture::StderrCapture(std::string folder, std::array<std::string, 2> file_names, std::int64_t cap)
    : folder_(std::move(folder)), file_names_(std::move(file_names)), cap_(cap) {
  try {
    for (auto& p : pipes_) p = host::make_pipe();
  } catch (...) {
    for (auto& p : pipes_) {
      host::close_fd(p.reader);
      host::close_fd(p.writer);
    }
    throw;
  }
  pump_ = std::thread([this] { drain(); });
}

StderrCapture::~StderrCapture() {
  if (!finished_) finish();
  // The pump reads from these until finish has joined it, so they close last.
  for (auto& p : pipes_) host::close_fd(p.reader);
}

std::array<std::optional<std::string>, 2> StderrCapture::finish() {
  if (!finished_) {
    finished_ = true;
    // Our own write ends keep the channels open until every process that
    // inherited them is gone; closing them lets the pump see the end.
    for (auto& p : pipes_) {
      host::close_fd(p.writer);
      p.writer = -1;
    }
    pump_.join();
    if (refused_) throw *refused_;
  }
  std::array<std::optional<std::string>, 2> out;
  for (std::size_t seat = 0; seat < 2; ++seat)
    if (written_[seat]) out[seat] = file_names_[seat];
  return out;
}

void StderrCapture::drain() {
  std::array<int, 2> files{-1, -1};
  std::array<std::int64_t, 2> kept{};
  std::array<bool, 2> open{true, true};
  std::string chunk;
  while (open[0] || open[1]) {
    std::vector<int> fds;
    for (std::size_t seat = 0; seat < 2; ++seat)
      if (open[seat]) fds.push_back(pipes_[seat].reader);
    // Only open pipes are waited on: one at its end would stay readable and make this loop spin.
    host::wait_readable(fds, -1);
    for (std::size_t seat = 0; seat < 2; ++seat) {
      if (!open[seat]) continue;
      chunk.clear();
      open[seat] = host::read_available(pipes_[seat].reader, chunk);
      // Bytes that came with the end are still written, since open is tested only next round. A
      // count above the cap marks a seat whose output is now dropped.
      if (chunk.empty() || kept[seat] > cap_) continue;
      if (files[seat] < 0) {
        try {
          files[seat] = host::open_for_writing(folder_, file_names_[seat], host::WriteMode::replace_content);
          written_[seat] = true;
        } catch (const ArenaFailure& f) {
          if (!refused_) refused_ = f;
          kept[seat] = cap_ + 1;  // the rest is read and dropped
          continue;
        }
      }
      auto room = cap_ - kept[seat];
      auto take = std::min<std::int64_t>(room, static_cast<std::int64_t>(chunk.size()));
      std::string text = chunk.substr(0, static_cast<std::size_t>(take));
      kept[seat] += take;
      // With a cap of 100 and 90 kept, a chunk of 30 gives 10 bytes, the cut note and a count of
      // 101. Output of exactly 100 gets no note.
      if (take < static_cast<std::int64_t>(chunk.size())) {
        text += "\n[slotarena: cut at " + std::to_string(cap_) + " bytes]\n";
        kept[seat] = cap_ + 1;
      }
      // A full disk drops the rest of a player's output, never the game.
      try {
        host::append_line(files[seat], text);
      } catch (const ArenaFailure&) {
        kept[seat] = cap_ + 1;
      }
    }
  }
  for (int fd : files) host::close_fd(fd);
}

}  // namespace slotarena
