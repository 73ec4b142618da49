// Control groups: what bounds a sandbox as a whole (its memory, tmpfs and
// shared memory included, its process count and its CPU), however many
// processes it starts. Each group is made under the group this process is
// in, for each controller, so that whatever bounds the arena bounds its
// players too. Version 1 (a hierarchy per controller) and version 2 (one
// unified hierarchy) are both used, controller by controller, as this
// process's own /proc/self/cgroup names them. One implementation file per
// platform, chosen by the build (control_groups_linux.cc).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace slotarena::host {

// Where one controller's groups are made: the folder of this process's own
// group in its hierarchy, and that hierarchy's version.
struct GroupFolder {
  std::string path;
  int version = 0;
};

// The folders of the three controllers a sandbox needs.
struct GroupRoots {
  GroupFolder memory, pids, cpu;
};

// The roots of this process, read from `cgroup_file` and `mountinfo_file`
// (/proc/self/cgroup and /proc/self/mountinfo; other files only in tests).
// Either the roots, or why there are none.
struct GroupRootsFound {
  std::optional<GroupRoots> roots;
  std::string why_not;
};
GroupRootsFound find_group_roots(const std::string& cgroup_file = "/proc/self/cgroup",
                                 const std::string& mountinfo_file = "/proc/self/mountinfo");

struct GroupLimits {
  std::uint64_t memory_bytes = 0;  // resident memory, page cache, tmpfs and shared memory
  std::int64_t processes = 0;      // processes and threads at a time
  double cores = 1;                // CPU time per unit of wall time
};

// One group, made in every hierarchy a controller of `roots` lives in.
class ControlGroup {
 public:
  // Makes the group `name` with the limits; throws an infrastructure
  // ArenaFailure naming what could not be made or written (nothing is left
  // behind then).
  ControlGroup(const GroupRoots& roots, const std::string& name, const GroupLimits& limits);
  // Removes the group if remove() was not called, quietly.
  ~ControlGroup();
  ControlGroup(const ControlGroup&) = delete;
  ControlGroup& operator=(const ControlGroup&) = delete;

  // Open descriptors (close-on-exec) of the files a process writes "0" to
  // in order to join the group in every hierarchy: a child does so between
  // fork and exec, so that everything it starts is in the group from birth.
  const std::vector<int>& join_descriptors() const { return join_; }

  // Whether the kernel killed a process of the group for want of memory:
  // the group's own counter.
  bool memory_killed() const;
  // The most memory the group held at once; 0 where the kernel does not say.
  std::uint64_t memory_peak() const;

  // Kills whatever is still in the group and removes it; returns a text
  // for each folder that could not be removed.
  std::vector<std::string> remove();

 private:
  std::vector<std::string> folders_;  // one per hierarchy
  std::string memory_;                // the memory controller's folder
  int memory_version_ = 0;
  std::vector<int> join_;
  bool removed_ = false;
};

}  // namespace slotarena::host
