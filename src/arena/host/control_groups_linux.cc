// Linux: control groups through their file systems, version 1 and 2.
#include "arena/host/control_groups.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <sstream>

#include "arena/host/linux_common.h"

namespace slotarena::host {

namespace {

// CPU bandwidth is given as a quota per period; 100 ms is the kernel's own
// default period.
constexpr long long kCpuPeriodMicroseconds = 100000;
// How long remove() keeps killing what is left in a group.
constexpr int kKillRounds = 500;
constexpr double kKillRoundSeconds = 0.002;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, separator)) out.push_back(item);
  return out;
}

bool contains(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// mountinfo writes a space, tab, newline and backslash in a path as an octal
// escape.
std::string unescape_mount_path(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct CgroupMount {
  std::string root;         // the part of the hierarchy the mount shows
  std::string mount_point;  // where
  int version = 0;
  std::vector<std::string> controllers;  // version 1: the hierarchy's controllers
};

std::vector<CgroupMount> cgroup_mounts(const std::string& mountinfo_file) {
  std::vector<CgroupMount> out;
  std::ifstream in(mountinfo_file);
  std::string line;
  while (std::getline(in, line)) {
    auto dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    auto left = split(line.substr(0, dash), ' ');
    auto right = split(line.substr(dash + 3), ' ');
    if (left.size() < 5 || right.size() < 3) continue;
    CgroupMount m{unescape_mount_path(left[3]), unescape_mount_path(left[4]), 0, {}};
    if (right[0] == "cgroup2") {
      m.version = 2;
    } else if (right[0] == "cgroup") {
      m.version = 1;
      m.controllers = split(right[2], ',');
    } else {
      continue;
    }
    out.push_back(m);
  }
  return out;
}

// The folder of `group` (a path in the hierarchy) under a mount of it, if
// the mount shows it.
std::optional<std::string> folder_under(const CgroupMount& m, const std::string& group) {
  if (m.root == "/") return m.mount_point + (group == "/" ? "" : group);
  if (group == m.root) return m.mount_point;
  if (group.starts_with(m.root + "/")) return m.mount_point + group.substr(m.root.size());
  return std::nullopt;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The number after `key` on its own line of a "key value" file.
std::uint64_t keyed_value(const std::string& path, const std::string& key) {
  std::istringstream in(read_file(path).value_or(""));
  std::string k;
  std::uint64_t v = 0;
  while (in >> k >> v)
    if (k == key) return v;
  return 0;
}

bool write_file(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

void write_or_throw(const std::string& path, const std::string& text) {
  if (!write_file(path, text)) throw system_failure("cannot write " + text + " to " + path);
}

}  // namespace

GroupRootsFound find_group_roots(const std::string& cgroup_file, const std::string& mountinfo_file) {
  auto own = read_file(cgroup_file);
  if (!own) return {std::nullopt, "cannot read " + cgroup_file};
  auto mounts = cgroup_mounts(mountinfo_file);
  // Each controller where a version 1 hierarchy has it, else in the unified
  // hierarchy where that offers it.
  auto find = [&](const std::string& controller) -> std::optional<GroupFolder> {
    std::optional<std::string> unified;
    for (const auto& line : split(*own, '\n')) {
      auto first = line.find(':'), second = line.find(':', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      auto controllers = split(line.substr(first + 1, second - first - 1), ',');
      auto group = line.substr(second + 1);
      if (line.substr(0, first) == "0" && controllers.empty()) {
        unified = group;
        continue;
      }
      if (!contains(controllers, controller)) continue;
      for (const auto& m : mounts)
        if (m.version == 1 && contains(m.controllers, controller))
          if (auto folder = folder_under(m, group)) return GroupFolder{*folder, 1};
    }
    if (!unified) return std::nullopt;
    for (const auto& m : mounts) {
      if (m.version != 2) continue;
      auto folder = folder_under(m, *unified);
      if (!folder) continue;
      auto offered = split(read_file(*folder + "/cgroup.controllers").value_or(""), ' ');
      for (auto& word : offered)
        if (!word.empty() && word.back() == '\n') word.pop_back();
      if (contains(offered, controller)) return GroupFolder{*folder, 2};
    }
    return std::nullopt;
  };
  GroupRoots roots;
  for (auto [controller, folder] : {std::pair{"memory", &roots.memory}, {"pids", &roots.pids}, {"cpu", &roots.cpu}}) {
    auto found = find(controller);
    if (!found) return {std::nullopt, std::string("no ") + controller + " controller in this process's control groups"};
    *folder = *found;
  }
  return {roots, ""};
}

ControlGroup::ControlGroup(const GroupRoots& roots, const std::string& name, const GroupLimits& limits) {
  try {
    // A version 2 group offers its children only the controllers its
    // subtree_control names; asked for here (refused while the arena's own
    // group holds processes and has no such delegation).
    for (const auto* root : {&roots.memory, &roots.pids, &roots.cpu}) {
      if (root->version != 2) continue;
      auto controller = root == &roots.memory ? "memory" : root == &roots.pids ? "pids" : "cpu";
      auto enabled = split(read_file(root->path + "/cgroup.subtree_control").value_or(""), ' ');
      for (auto& word : enabled)
        if (!word.empty() && word.back() == '\n') word.pop_back();
      if (!contains(enabled, controller))
        write_or_throw(root->path + "/cgroup.subtree_control", std::string("+") + controller);
    }
    auto folder_of = [&](const GroupFolder& root) {
      auto folder = root.path + "/" + name;
      if (std::find(folders_.begin(), folders_.end(), folder) != folders_.end()) return folder;
      // One left by a game process of the same id that was killed outright.
      if (mkdir(folder.c_str(), 0755) != 0 && !(errno == EEXIST && rmdir(folder.c_str()) == 0 &&
                                                mkdir(folder.c_str(), 0755) == 0))
        throw system_failure("cannot make the control group " + folder);
      folders_.push_back(folder);
      int fd = open((folder + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) throw system_failure("cannot open " + folder + "/cgroup.procs");
      join_.push_back(fd);
      return folder;
    };
    memory_ = folder_of(roots.memory);
    memory_version_ = roots.memory.version;
    auto memory = std::to_string(limits.memory_bytes);
    if (memory_version_ == 1) {
      write_or_throw(memory_ + "/memory.limit_in_bytes", memory);
      // Without swap in the bound, a group could push its memory out to swap
      // and hold more: swap is bounded with it where the kernel counts it,
      // else the group is kept from swapping.
      if (!write_file(memory_ + "/memory.memsw.limit_in_bytes", memory)) write_file(memory_ + "/memory.swappiness", "0");
    } else {
      write_or_throw(memory_ + "/memory.max", memory);
      write_file(memory_ + "/memory.swap.max", "0");
    }
    auto pids = folder_of(roots.pids);
    write_or_throw(pids + "/pids.max", std::to_string(limits.processes));
    auto cpu = folder_of(roots.cpu);
    auto quota = std::to_string(std::max(1000LL, std::llround(limits.cores * kCpuPeriodMicroseconds)));
    auto period = std::to_string(kCpuPeriodMicroseconds);
    if (roots.cpu.version == 1) {
      write_or_throw(cpu + "/cpu.cfs_period_us", period);
      write_or_throw(cpu + "/cpu.cfs_quota_us", quota);
    } else {
      write_or_throw(cpu + "/cpu.max", quota + " " + period);
    }
  } catch (...) {
    remove();
    throw;
  }
}

ControlGroup::~ControlGroup() {
  if (!removed_) remove();
}

bool ControlGroup::memory_killed() const {
  return keyed_value(memory_ + (memory_version_ == 1 ? "/memory.oom_control" : "/memory.events"), "oom_kill") > 0;
}

std::uint64_t ControlGroup::memory_peak() const {
  auto text = read_file(memory_ + (memory_version_ == 1 ? "/memory.max_usage_in_bytes" : "/memory.peak"));
  return text ? std::strtoull(text->c_str(), nullptr, 10) : 0;
}

std::vector<std::string> ControlGroup::remove() {
  removed_ = true;
  for (int fd : join_) close(fd);
  join_.clear();
  for (int round = 0; round < kKillRounds; ++round) {
    bool left = false;
    for (const auto& folder : folders_) {
      // Version 2 kills a whole group with one write, new arrivals included.
      write_file(folder + "/cgroup.kill", "1");
      std::istringstream procs(read_file(folder + "/cgroup.procs").value_or(""));
      for (int pid; procs >> pid; left = true) kill(pid, SIGKILL);
    }
    if (!left) break;
    sleep_for(kKillRoundSeconds);
  }
  std::vector<std::string> failures;
  for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
    if (rmdir(it->c_str()) != 0 && errno != ENOENT)
      failures.push_back("cannot remove the control group " + *it + ": " + std::strerror(errno));
  folders_.clear();
  return failures;
}

}  // namespace slotarena::host
