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

#include "arena/base/arena_failure.h"
#include "arena/host/files.h"

namespace slotarena {

class StderrCapture {
 public:
  // The files are created at `file_names` below `folder` (the run folder)
  // only when their player writes something, without following a link
  // there (host/folder_files.h).
  StderrCapture(std::string folder, std::array<std::string, 2> file_names, std::int64_t cap);
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // The descriptor to give seat's player as its standard error.
  int channel(int seat) const { return pipes_[static_cast<std::size_t>(seat)].writer; }

  // Call once every process that may write has ended: waits until all is
  // drained and returns the names of the files that were written. Throws
  // the run_files ArenaFailure of a file that could not be opened (a link
  // planted where it goes); that seat's output was read and dropped.
  std::array<std::optional<std::string>, 2> finish();

 private:
  void drain();

  std::string folder_;
  std::array<std::string, 2> file_names_;
  std::int64_t cap_;
  std::array<host::Pipe, 2> pipes_;
  std::array<bool, 2> written_{};
  std::optional<ArenaFailure> refused_;  // set by the pump, read after it ended
  std::thread pump_;
  bool finished_ = false;
};

}  // namespace slotarena
