// Linux: this process's descendants, found by walking /proc.
#include "arena/host/descendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "arena/host/linux_common.h"
#include "arena/host/processes.h"
#include "channel/os.h"

namespace slotarena::host {

namespace {

// Processes as /proc shows them: parent and whether already a zombie.
struct ProcEntry {
  int parent;
  bool zombie;
};

std::map<int, ProcEntry> process_table() {
  std::map<int, ProcEntry> table;
  DIR* dir = opendir("/proc");
  if (!dir) return table;
  char path[64], buffer[512];
  while (auto* entry = readdir(dir)) {
    char* end;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || pid <= 0) continue;
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    auto n = read(fd, buffer, sizeof buffer - 1);
    close(fd);
    if (n <= 0) continue;
    buffer[n] = '\0';
    // The command name may hold anything, parentheses included: the fields
    // after it start behind the last ')'.
    char* close_paren = std::strrchr(buffer, ')');
    if (!close_paren) continue;
    char state;
    int parent;
    if (std::sscanf(close_paren + 1, " %c %d", &state, &parent) != 2) continue;
    table[static_cast<int>(pid)] = {parent, state == 'Z'};
  }
  closedir(dir);
  return table;
}

struct Descendant {
  int pid;
  bool zombie;
};

std::vector<Descendant> descendants_of_self() {
  auto table = process_table();
  std::map<int, std::vector<int>> children;
  for (const auto& [pid, entry] : table) children[entry.parent].push_back(pid);
  std::vector<Descendant> out;
  std::vector<int> frontier{static_cast<int>(getpid())};
  while (!frontier.empty()) {
    int pid = frontier.back();
    frontier.pop_back();
    for (int child : children[pid]) {
      out.push_back({child, table[child].zombie});
      frontier.push_back(child);
    }
  }
  return out;
}

}  // namespace

void end_descendants(double grace_seconds) {
  // A process can start another just as it is told to end (a shell between
  // fork and exec): each one gets SIGTERM as it appears, not only those
  // there at first.
  std::set<int> told;
  double deadline = slotduel::os::monotonic_seconds() + grace_seconds;
  double pause = 0.0002;
  for (;;) {
    while (auto pid = peek_ended_child()) reap(*pid);
    // Zombies count too: an ended grandchild is reparented to us, and
    // reaped here, only once its parent is gone.
    auto all = descendants_of_self();
    if (all.empty()) return;
    bool late = slotduel::os::monotonic_seconds() >= deadline;
    for (const auto& d : all) {
      if (d.zombie) continue;
      if (late)
        signal_process(d.pid, SIGKILL);
      else if (told.insert(d.pid).second)
        signal_process(d.pid, SIGTERM);
    }
    // Orphans are reparented to us only as their parents end: poll briefly
    // rather than wait for a signal that a grandchild never sends us.
    sleep_for(pause);
    pause = std::min(pause * 2, 0.02);
  }
}

void kill_descendants() {
  for (const auto& d : descendants_of_self())
    if (!d.zombie) kill(d.pid, SIGKILL);
}

}  // namespace slotarena::host
