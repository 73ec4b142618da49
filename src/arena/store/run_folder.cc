/*
 * Names the files of a run's folder, stores its plan, and reads and appends its results.
 * settle_plan comes first: it writes arena.json or compares the wanted plan with the one there.
 * Results pass through read_results_text, on which the file readers rest, and the LoadedResults it
 * returns tells ResultLog where to cut a torn tail before appending. Bad stored data ends in a
 * run_files failure, a differing plan in plan_mismatch.
 */
#include "arena/store/run_folder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "arena/base/arena_failure.h"
#include "arena/host/files.h"
#include "arena/host/folder_files.h"
#include "arena/store/game_files.h"
#include "arena/store/plan_hash.h"

namespace slotarena {

namespace fs = std::filesystem;

namespace {

// A file named by the user's path: its folder is taken as named, the file
// itself is opened without following a link.
struct FileInFolder {
  std::string folder;
  std::string name;
};

// A bare "results.jsonl" has an empty parent, which becomes "."; "runs/a/report.json" splits into
// "runs/a" and "report.json".
FileInFolder split_path(const std::string& path) {
  fs::path p(path);
  auto folder = p.parent_path().string();
  return {folder.empty() ? "." : folder, p.filename().string()};
}

}  // namespace

std::string arena_file(const std::string& dir) { return dir + "/arena.json"; }
std::string results_file(const std::string& dir) { return dir + "/results.jsonl"; }
std::string report_file(const std::string& dir) { return dir + "/report.json"; }
std::string stderr_folder(const std::string& dir) { return dir + "/stderr"; }
std::string plan_lines_file(const std::string& dir) { return dir + "/plan.jsonl"; }

std::string shard_results_file(const std::string& dir, std::int64_t index, std::int64_t count) {
  return dir + "/results-shard-" + std::to_string(index) + "-of-" + std::to_string(count) + ".jsonl";
}

std::string process_results_file(const std::string& dir, const std::string& host, int pid) {
  // A host name is the one part of a file name that others choose.
  std::string safe;
  // Slashes and other odd bytes become '_', so "node/1" gives "node_1" and adds no folder to the
  // path. The cast is needed because isalnum is undefined for a negative char.
  for (char c : host) safe += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
  return dir + "/results-" + (safe.empty() ? "host" : safe) + "-" + std::to_string(pid) + ".jsonl";
}

std::vector<std::string> all_results_files(const std::string& dir) {
  std::vector<std::string> workers;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    auto name = entry.path().filename().string();
    // The dash keeps results.jsonl itself out of the workers; it is put in front of them below.
    if (name.rfind("results-", 0) == 0 && entry.path().extension() == ".jsonl") workers.push_back(entry.path().string());
  }
  // A folder that cannot be opened gives an empty loop, so the error is looked at after it.
  if (ec) throw run_files_error("cannot list " + dir + ": " + ec.message());
  // Directory order is unspecified; sorting gives the same files the same order each time.
  std::sort(workers.begin(), workers.end());
  std::vector<std::string> files;
  if (fs::exists(results_file(dir))) files.push_back(results_file(dir));
  files.insert(files.end(), workers.begin(), workers.end());
  return files;
}

void make_run_folder(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw run_files_error("cannot make the run folder " + dir + ": " + ec.message());
  host::make_folder_in(dir, "stderr");
}

Json arena_json(const PlanParams& p) {
  Json j = {{"format", "slotarena-run"}, {"version", kRunFormatVersion}};
  auto plan = plan_json(p);
  // The plan's keys lie at the top level, so plan_from_json can read this whole object back. It
  // rebuilds the plan from those keys and does not look at "games" or "plan_hash".
  for (auto& [key, value] : plan.items()) j[key] = value;
  j["games"] = game_count(p);
  j["plan_hash"] = plan_hash(p);
  return j;
}

void check_game_files(const std::string& dir, std::int64_t game, bool with_replay) {
  for (int seat = 0; seat < 2; ++seat) host::check_file_in(dir, stderr_file_path(game, seat));
  if (with_replay) host::check_file_in(dir, replay_file_path(game));
}

void write_file_atomically(const std::string& path, const std::string& text) {
  auto at = split_path(path);
  host::replace_file_in(at.folder, at.name, text);
}

void write_arena_file(const std::string& dir, const PlanParams& p) {
  write_file_atomically(arena_file(dir), arena_json(p).dump(2) + "\n");
}

PlanParams plan_from_arena_text(const std::string& text, const std::string& where) {
  auto parsed = parse_bounded_json(text);
  if (!parsed.value) throw run_files_error(where + " is not JSON: " + parsed.error);
  const Json& j = *parsed.value;
  // contains is asked before at, which would throw a Json exception for a missing key instead of
  // this failure.
  if (!j.is_object() || !j.contains("format") || j.at("format") != "slotarena-run" || !j.contains("version") ||
      j.at("version") != kRunFormatVersion)
    throw run_files_error(where + " is not a slotarena run of version " + std::to_string(kRunFormatVersion));
  try {
    return plan_from_json(j);
  } catch (const ArenaFailure& f) {
    throw run_files_error(where + ": " + f.text);
  }
}

std::optional<PlanParams> read_arena_file(const std::string& dir) {
  auto text = host::read_file_in(dir, "arena.json");
  if (!text) return std::nullopt;
  return plan_from_arena_text(*text, arena_file(dir));
}

PlanParams stored_plan(const std::string& dir, const std::string& what, const std::string& advice) {
  auto plan = read_arena_file(dir);
  if (!plan) throw usage_error(dir + " holds no " + what + " (no arena.json)" + advice);
  return *plan;
}

void check_same_plan(const std::string& dir, const PlanParams& stored, const PlanParams& wanted) {
  auto a = plan_json(stored), b = plan_json(wanted);
  if (a == b) return;
  std::string differ;
  // Both sides come from plan_json and so have the same keys; plans that differ in the seed alone
  // give "seed".
  for (auto& [key, value] : a.items())
    if (b[key] != value) differ += (differ.empty() ? "" : ", ") + key;
  throw ArenaFailure{ArenaFailureKind::plan_mismatch,
                     dir + " holds another plan (it differs in: " + differ + "; stored plan " + plan_hash(stored) +
                         ", this command's " + plan_hash(wanted) +
                         "); resume it with the command that started it, or choose another --out"};
}

// The plan is checked before the folder is made, so a refused one leaves no folder behind. The
// stored seed is taken over before the comparison: with 7 stored and 12 in `wanted`, a command
// without a given seed goes on with 7 instead of being refused. Callers must therefore use the
// returned plan, not the one they passed.
PlanParams settle_plan(const std::string& dir, PlanParams wanted, bool seed_given) {
  check_plan(wanted);
  make_run_folder(dir);
  if (auto stored = read_arena_file(dir)) {
    if (!seed_given) wanted.seed = stored->seed;
    check_same_plan(dir, *stored, wanted);
  } else {
    write_arena_file(dir, wanted);
  }
  return wanted;
}

LoadedResults read_results_text(const std::string& text, const std::string& path, std::int64_t game_count,
                                const std::function<void(GameRecord&&, Json&&)>& take) {
  LoadedResults out;
  std::size_t start = 0;
  int line_number = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      // Skipped even if it would parse, since without the line feed nothing shows the write was
      // finished. Two complete lines of 100 bytes and 30 bytes more leave complete_bytes at 200.
      out.torn_last_line = true;
      break;
    }
    ++line_number;
    auto line = text.substr(start, end - start);
    start = end + 1;
    out.complete_bytes = static_cast<long long>(start);
    auto refused = [&](const std::string& why) {
      return run_files_error(path + ":" + std::to_string(line_number) + " is not a game record: " + why);
    };
    auto parsed = parse_bounded_json(line);
    if (!parsed.value) throw refused(parsed.error);
    Json j = std::move(*parsed.value);
    GameRecord r;
    try {
      r = record_from_json(j);
    } catch (const Json::exception& e) {
      throw refused(json_error_text(e));
    }
    if (r.game < 0 || r.game >= game_count)
      throw run_files_error(path + ":" + std::to_string(line_number) + " records game " + std::to_string(r.game) +
                            ", which is not in the plan");
    // The record holds its own copies of what it read, so both it and the JSON can be moved out.
    take(std::move(r), std::move(j));
  }
  return out;
}

LoadedResults read_results_file(const std::string& path, std::int64_t game_count,
                                const std::function<void(GameRecord&&, Json&&)>& take) {
  auto at = split_path(path);
  // A missing file reads as empty text: no lines, nothing torn, complete_bytes 0.
  return read_results_text(host::read_file_in(at.folder, at.name).value_or(""), path, game_count, take);
}

LoadedResults load_results_file(const std::string& path, std::int64_t game_count) {
  std::set<std::int64_t> seen;
  std::vector<GameRecord> records;
  auto out = read_results_file(path, game_count, [&](GameRecord&& r, Json&&) {
    if (seen.insert(r.game).second) records.push_back(std::move(r));
  });
  out.records = std::move(records);
  return out;
}

LoadedResults load_results(const std::string& dir, std::int64_t game_count) {
  return load_results_file(results_file(dir), game_count);
}

// `loaded` must come from this same file with nothing appended since, or the cut at complete_bytes
// would take finished lines with it.
ResultLog::ResultLog(const std::string& path, const LoadedResults& loaded) {
  auto at = split_path(path);
  fd_ = host::open_for_writing(at.folder, at.name, host::WriteMode::append);
  if (loaded.torn_last_line) {
    try {
      host::truncate_open_file(fd_, loaded.complete_bytes, path);
    } catch (...) {
      // The destructor does not run for a constructor that throws, so the descriptor is closed
      // here.
      host::close_fd(fd_);
      throw;
    }
  }
}

ResultLog::~ResultLog() { host::close_fd(fd_); }

// dump without an indent escapes line feeds inside strings, so a record stays on one line.
void ResultLog::append(const Json& record) { host::append_line(fd_, record.dump() + "\n"); }

void write_report_file(const std::string& dir, const Json& report) {
  write_file_atomically(report_file(dir), report.dump(2) + "\n");
}

}  // namespace slotarena
