/*
 * Each game's file is removed from disk first, and the store is told afterwards in a single call.
 * A run cut short in between leaves names whose files are gone, and removing those again is no
 * error. The report counts the games passed to the store.
 */
#include "ladder/store/replay_purge.h"

#include <filesystem>
#include <vector>

#include "ladder/store/ladder_store.h"

namespace slotladder {

namespace {

namespace fs = std::filesystem;

bool plain_name(const std::string& name) {
  // A NUL would end the path early at the system call.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

PurgeReport purge_replays(LadderStore& store, const std::string& replays_folder, const RetentionConfig& retention,
                          double now) {
  auto games = store.purgeable_replays(retention, now);
  fs::path replays = replays_folder;
  std::vector<std::int64_t> gone;
  PurgeReport report;
  for (const auto& game : games) {
    if (!game.replay || !plain_name(*game.replay)) continue;
    auto path = replays / *game.replay;
    std::error_code error;
    auto status = fs::symlink_status(path, error);
    std::uintmax_t size = !error && fs::is_regular_file(status) ? fs::file_size(path, error) : 0;
    // A failed file_size returns the largest uintmax_t, which would wreck the total.
    if (error) size = 0;
    // remove() takes a link itself away, never what it points to.
    if (fs::remove(path, error) && !error) report.bytes += size;
    // A missing file sets no error, so its game is forgotten too; a failed removal keeps the game
    // out.
    if (!error) gone.push_back(game.id);
  }
  if (!gone.empty()) store.forget_replays(gone);
  report.replays = gone.size();
  return report;
}

std::string purge_summary(const PurgeReport& report) {
  return "purged " + std::to_string(report.replays) + " replays, freed " + std::to_string(report.bytes) + " bytes";
}

}  // namespace slotladder
