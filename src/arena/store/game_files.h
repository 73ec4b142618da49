// The files a game leaves in the run folder, named in this one place: its
// replay, replays/game-12.jsonl, and its seats' standard error,
// stderr/game12-seat0.txt. The two spellings differ, and stay so: run
// folders with both already exist.
#pragma once

#include <cstdint>
#include <string>

namespace slotarena {

// DIR/replays, and a game's file in it ("game-12.jsonl").
std::string replays_folder(const std::string& dir);
std::string replay_file_name(std::int64_t game);

// A seat's standard error file under DIR/stderr ("game12-seat0.txt"), and
// its path relative to DIR as records name it ("stderr/game12-seat0.txt").
std::string stderr_file_name(std::int64_t game, int seat);
std::string stderr_file_path(std::int64_t game, int seat);
// The same for a game's replay ("replays/game-12.jsonl").
std::string replay_file_path(std::int64_t game);

// Whether `path`, read from a record, names a file directly inside the
// folder `folder` of the run folder ("stderr/NAME"): one name that
// is_plain_run_path takes. Anything else would let a record name a file
// outside the folder it comes from.
bool is_file_directly_in(const std::string& path, const std::string& folder);

}  // namespace slotarena
