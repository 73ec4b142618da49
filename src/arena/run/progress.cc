/*
 * Counts finished games and writes the count out, as a status line redrawn in place or as one line
 * per game. On a terminal, game_done and tick both go through status, which wipes the previous
 * line before printing; text and finish wipe it too, so later output starts on an empty line.
 */
#include "arena/run/progress.h"

#include <cmath>

#include "channel/os.h"

namespace slotarena {

std::string duration_text(double seconds) {
  // Tested before the cast, since turning NaN or infinity into an integer is undefined.
  if (!std::isfinite(seconds) || seconds < 0) return "-";
  // Rounds to the nearest second: 59.6 becomes 60 and prints as 1:00.
  auto s = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

Progress::Progress(bool terminal, std::int64_t total, std::int64_t done, std::FILE* out)
    : terminal_(terminal), total_(total), done_(done), started_(slotduel::os::monotonic_seconds()), out_(out) {}

void Progress::clear() {
  if (line_shown_) std::fputs("\r\033[K", out_);
  line_shown_ = false;
}

void Progress::status(const std::string& figure) {
  double elapsed = slotduel::os::monotonic_seconds() - started_;
  // Only games finished since the start count here: 10 in 20 s is 0.5/s, so 60 still to play show
  // 2:00. Before the first one the rate is 0 and the time left prints as "-".
  double rate = elapsed > 0 ? static_cast<double>(done_here_) / elapsed : 0;
  double left = rate > 0 ? static_cast<double>(total_ - done_) / rate : NAN;
  clear();
  std::fprintf(out_, "games %lld/%lld  %.2f/s  left %s  %s", static_cast<long long>(done_),
               static_cast<long long>(total_), rate, duration_text(left).c_str(), figure.c_str());
  std::fflush(out_);
  line_shown_ = true;
}

void Progress::game_done(const GameRecord& r, const std::string& figure) {
  ++done_;
  ++done_here_;
  if (terminal_) {
    status(figure);
    return;
  }
  std::fprintf(out_, "[%lld/%lld] game %lld (pair %lld, seed %u): %s vs %s: %s [%.2f s]%s%s\n",
               static_cast<long long>(done_), static_cast<long long>(total_), static_cast<long long>(r.game),
               static_cast<long long>(r.pair), r.seed,
               r.seats[0].name.c_str(), r.seats[1].name.c_str(), r.verdict.c_str(), r.wall_seconds,
               figure.empty() ? "" : "  ", figure.c_str());
  std::fflush(out_);
}

void Progress::tick(const std::string& figure) {
  if (terminal_) status(figure);
}

void Progress::text(const std::string& block) {
  clear();
  std::fputs(block.c_str(), out_);
  std::fflush(out_);
}

void Progress::finish() {
  clear();
  std::fflush(out_);
}

}  // namespace slotarena
