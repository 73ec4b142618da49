// Each player's standard error, into a file of its own, capped in size and
// never mixed with the referee's log (where a late write could forge the
// verdict line). A thread drains both channels while the game runs, so a
// player that floods its standard error is never blocked by it, and what
// goes beyond the cap is read and dropped.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "arena/host/files.h"

namespace slotarena {

class StderrCapture {
 public:
  // The files are created in `folder` under `file_names` only when their
  // player writes something.
  StderrCapture(std::string folder, std::array<std::string, 2> file_names, std::int64_t cap);
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The descriptor to give seat's player as its standard error.
  int channel(int seat) const { return pipes_[static_cast<std::size_t>(seat)].writer; }

  // Call once every process that may write has ended: waits until all is
  // drained and returns the names of the files that were written.
  std::array<std::optional<std::string>, 2> finish();

 private:
  void drain();

  std::string folder_;
  std::array<std::string, 2> file_names_;
  std::int64_t cap_;
  std::array<host::Pipe, 2> pipes_;
  std::array<bool, 2> written_{};
  std::thread pump_;
  bool finished_ = false;
};

}  // namespace slotarena
