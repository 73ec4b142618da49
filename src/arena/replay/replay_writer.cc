/*
 * Records a game in a file as it is played. The constructor opens the file and writes the header,
 * before_move and after_move time a move and append its line, and finish adds the end line and
 * closes. A null out_ marks the file as closed, so the destructor leaves it alone.
 */
#include "arena/replay/replay_writer.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "arena/base/arena_failure.h"
#include "arena/host/files.h"
#include "arena/host/folder_files.h"

namespace slotarena {

double ReplayWriter::steady_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

ReplayWriter::ReplayWriter(const std::string& folder, const std::string& relative, slotduel::Game& game,
                           const ReplayHeader& header, Clock clock)
    : game_(game), shadow_(game), clock_(std::move(clock)) {
  int fd = host::open_for_writing(folder, relative, host::WriteMode::replace_content);
  out_ = fdopen(fd, "wb");
  if (out_ == nullptr) {
    // The message is built before close_fd, which may change errno. The descriptor is still ours
    // to close, as a failed fdopen does not take it over.
    auto failure = run_files_error("cannot write the replay " + folder + "/" + relative + ": " + std::strerror(errno));
    host::close_fd(fd);
    throw failure;
  }
  write(header_line(header));
}

ReplayWriter::~ReplayWriter() {
  if (out_) std::fclose(out_);
}

void ReplayWriter::before_move(int, int) { move_started_ = clock_(); }

void ReplayWriter::after_move(int k, const slotduel::TurnOutcome& outcome) {
  // Three decimals: a microsecond is below what a player's wall time means.
  double ms = std::round((clock_() - move_started_) * 1000) / 1000;
  write(move_line(k, outcome, shadow_, ms));
  // The board goes after the move line, as it shows the slots that move left.
  if (board_due(k, outcome.player)) write(board_line(k, game_));
}

void ReplayWriter::finish(const slotduel::MatchResult& result) {
  write(end_line(result));
  std::fclose(out_);
  out_ = nullptr;
}

void ReplayWriter::write(const ReplayJson& line) {
  if (out_ == nullptr) return;
  std::string text = line_text(line);
  // A full disk must not end the game: the replay is only a record of it.
  std::fwrite(text.data(), 1, text.size(), out_);
  std::fflush(out_);
}

}  // namespace slotarena
