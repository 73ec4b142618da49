// Helpers for the tests that run the real slotarena: a fresh run folder, a
// command run through the shell with its output and status, the records of
// a run, and the processes a run left behind.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"

namespace slotarena::testing {

inline const std::string kArena = SLOTARENA_BINARY;
inline const std::string kPlayers = SLOTARENA_PLAYERS_DIR;
inline const std::string kExamples = SLOTDUEL_EXAMPLES_DIR;

inline std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every process this test starts carries this mark in its environment, so
// that whatever a run leaves behind can be found by walking /proc.
inline const std::string& run_mark() {
  static const std::string mark = [] {
    std::string m = "SLOTARENA_TEST_MARK=" + std::to_string(getpid());
    setenv("SLOTARENA_TEST_MARK", m.substr(m.find('=') + 1).c_str(), 1);
    return m;
  }();
  return mark;
}

inline std::vector<int> marked_processes() {
  std::vector<int> found;
  const auto& mark = run_mark();
  DIR* dir = opendir("/proc");
  while (auto* e = readdir(dir)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::string environ = read_text("/proc/" + std::to_string(pid) + "/environ");
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto paren = stat.rfind(')');
    bool zombie = paren != std::string::npos && stat.size() > paren + 2 && stat[paren + 2] == 'Z';
    if (!zombie && environ.find(mark + '\0') != std::string::npos) found.push_back(pid);
  }
  closedir(dir);
  return found;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs a shell command text with the mark in its environment.
inline Result run(const std::string& command) {
  run_mark();
  using slotduel::testing::Redirect;
  slotduel::testing::ChildSpec spec;
  spec.path = "/bin/sh";
  spec.words = {"sh", "-c", command};
  spec.out = Redirect::capture();
  spec.err = Redirect::capture();
  slotduel::testing::ChildProcess child = slotduel::testing::start_child(spec);
  slotduel::testing::ChildEnd end = slotduel::testing::wait_child(child);
  return {end.exit_status(), std::move(end.out), std::move(end.err)};
}

// A new, empty folder that is removed with the object.
struct TempFolder {
  std::string path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "arena-test-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

inline std::vector<nlohmann::json> results_of(const std::string& dir) {
  std::vector<nlohmann::json> out;
  std::istringstream lines(read_text(dir + "/results.jsonl"));
  for (std::string line; std::getline(lines, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

inline std::set<long long> game_ids(const std::vector<nlohmann::json>& records) {
  std::set<long long> ids;
  for (const auto& r : records) ids.insert(r["game"].get<long long>());
  return ids;
}

}  // namespace slotarena::testing
