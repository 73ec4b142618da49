#include "arena/game/stderr_capture.h"

#include <fstream>
#include <memory>
#include <vector>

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
  }
  std::array<std::optional<std::string>, 2> out;
  for (std::size_t seat = 0; seat < 2; ++seat)
    if (written_[seat]) out[seat] = file_names_[seat];
  return out;
}

void StderrCapture::drain() {
  std::array<std::unique_ptr<std::ofstream>, 2> files;
  std::array<std::int64_t, 2> kept{};
  std::array<bool, 2> open{true, true};
  std::string chunk;
  while (open[0] || open[1]) {
    std::vector<int> fds;
    for (std::size_t seat = 0; seat < 2; ++seat)
      if (open[seat]) fds.push_back(pipes_[seat].reader);
    host::wait_readable(fds, -1);
    for (std::size_t seat = 0; seat < 2; ++seat) {
      if (!open[seat]) continue;
      chunk.clear();
      open[seat] = host::read_available(pipes_[seat].reader, chunk);
      if (chunk.empty() || kept[seat] > cap_) continue;
      if (!files[seat]) {
        files[seat] = std::make_unique<std::ofstream>(folder_ + "/" + file_names_[seat], std::ios::binary);
        written_[seat] = true;
      }
      auto room = cap_ - kept[seat];
      auto take = std::min<std::int64_t>(room, static_cast<std::int64_t>(chunk.size()));
      files[seat]->write(chunk.data(), take);
      kept[seat] += take;
      if (take < static_cast<std::int64_t>(chunk.size())) {
        *files[seat] << "\n[slotarena: cut at " << cap_ << " bytes]\n";
        kept[seat] = cap_ + 1;
      }
      files[seat]->flush();
    }
  }
}

}  // namespace slotarena
