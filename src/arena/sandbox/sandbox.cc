#include "arena/sandbox/sandbox.h"

#include <algorithm>
#include <cctype>
#include <csignal>

#include "arena/host/system.h"

namespace slotarena {

namespace {

std::string without_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether `path` is `folder` or lies inside it (absolute paths).
bool is_within(const std::string& path, const std::string& folder) {
  auto p = without_trailing_slash(path), f = without_trailing_slash(folder);
  return p == f || f == "/" || p.starts_with(f + "/");
}

void add(std::vector<std::string>& out, std::initializer_list<std::string> words) {
  out.insert(out.end(), words.begin(), words.end());
}

bool mentions_any(const std::string& text, std::initializer_list<const char*> markers) {
  std::string lower(text.size(), ' ');
  std::transform(text.begin(), text.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(markers.begin(), markers.end(), [&](const char* m) { return lower.find(m) != std::string::npos; });
}

}  // namespace

std::vector<std::string> paths_to_hide(const std::string& dir, const std::vector<std::string>& read_only,
                                       const std::vector<std::string>& candidates) {
  std::vector<std::string> visible(read_only);
  visible.push_back(dir);
  std::vector<std::string> out;
  for (const auto& c : candidates) {
    if (c.empty() || is_within(dir, c)) continue;  // its own folder, or a folder above it
    bool seen = std::any_of(visible.begin(), visible.end(), [&](const std::string& v) { return is_within(c, v); });
    if (seen && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

std::vector<std::string> player_environment(const std::vector<std::string>& passed) {
  std::vector<std::string> names{"PATH", "LANG", "SLOTARENA_SEED"};
  for (const auto& name : passed)
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  std::vector<std::string> out;
  for (const auto& name : names) {
    auto value = host::environment_value(name);
    if (!value && name == "PATH") value = "/usr/local/bin:/usr/bin:/bin";
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

std::vector<std::string> paths_to_cover(const std::string& dir, const std::vector<std::string>& read_only,
                                        const std::vector<std::string>& shown,
                                        const std::vector<std::string>& private_paths, const ResolvePath& resolve) {
  auto resolved = [&](const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(without_trailing_slash(resolve(p)));
    return out;
  };
  auto mounts = read_only;
  mounts.insert(mounts.end(), shown.begin(), shown.end());
  mounts.push_back(dir);
  auto sources = resolved(mounts);
  std::vector<std::string> covered;
  for (const auto& hidden : paths_to_hide(sources.back(), sources, resolved(private_paths))) {
    for (std::size_t m = 0; m < mounts.size(); ++m) {
      if (!is_within(hidden, sources[m])) continue;
      auto inside = hidden.substr(sources[m] == "/" ? 0 : sources[m].size());
      auto point = without_trailing_slash(mounts[m]);
      covered.push_back(point == "/" ? inside : point + inside);
    }
  }
  // bwrap could not make a mount point inside a covered, read-only folder.
  std::vector<std::string> out;
  for (const auto& c : covered) {
    bool inner = std::any_of(covered.begin(), covered.end(), [&](const std::string& o) { return o != c && is_within(c, o); });
    if (!inner && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

std::string with_shell_limits(const std::string& command, const SandboxLimits& limits) {
  auto processes = std::to_string(limits.processes);
  // The process count must be limited inside the sandbox's user namespace,
  // where it counts the sandbox's processes only: `-u` in bash, ksh and zsh,
  // `-p` in dash and mksh. The address space is limited here too, by the
  // shell itself, because an emulator running slotarena (qemu-user) would
  // quietly keep that limit from the programs it starts. A shell that can
  // do neither starts nothing. On one line with the command, so that the
  // shell's messages about the command keep their line numbers. The shell
  // is the sandbox's first process, which the kernel spares signals it has
  // no handler for (SIGXCPU, SIGXFSZ, SIGABRT): the exit trap keeps it from
  // becoming the player's program, so the player dies from them as it would
  // outside, and the shell passes that on as its status.
  return "trap : EXIT; { ulimit -u " + processes + " 2>/dev/null || ulimit -p " + processes + "; } && ulimit -v " +
         std::to_string(limits.memory_bytes / 1024) + " || exit 125; " + command;
}

slotduel::os::ProgramStart sandboxed_program(const std::string& command, const SandboxOptions& options,
                                             const SandboxLayout& seat) {
  using Resource = slotduel::os::ProgramStart::Resource;
  slotduel::os::ProgramStart program;
  program.user = seat.as_nobody ? kSandboxUser : -1;
  // bwrap passes its own environment on to the player.
  program.environment = player_environment(options.passed_environment);
  program.join_groups = seat.join_groups;
  const auto& l = options.limits;
  // Taken by bwrap and passed on to everything it starts. CPU time: SIGXCPU
  // at the limit, SIGKILL a second later for a player that takes it.
  program.limits = {{Resource::cpu_seconds, static_cast<std::uint64_t>(l.cpu_seconds),
                     static_cast<std::uint64_t>(l.cpu_seconds) + 1},
                    {Resource::file_size, l.file_bytes, l.file_bytes},
                    {Resource::core_size, 0, 0}};
  auto& out = program.argv;
  out.push_back(seat.bwrap);
  add(out, {"--unshare-user", "--unshare-pid", "--unshare-ipc", "--unshare-net", "--unshare-uts", "--unshare-cgroup-try",
            "--die-with-parent", "--new-session",
            // The player's shell is the first process: bwrap's own would add a
            // process start to every game.
            "--as-pid-1", "--hostname", "sandbox"});
  for (const char* system : kSystemPaths) {
    auto link = std::find_if(seat.system_links.begin(), seat.system_links.end(),
                             [&](const auto& l) { return l.first == system; });
    if (link != seat.system_links.end())
      add(out, {"--symlink", link->second, system});
    else
      add(out, {"--ro-bind-try", system, system});
  }
  // The memory file systems are charged to the seat's control group, and
  // capped on their own below its memory: a player that fills them is told
  // there is no space left rather than killed, and where there is no group
  // they are all that bounds them. /dev itself is read-only: bubblewrap
  // makes it a memory file system as large as the host's.
  add(out, {"--proc", "/proc", "--dev", "/dev", "--size", std::to_string(l.memory_bytes / 4), "--tmpfs", "/dev/shm",
            "--remount-ro", "/dev", "--size", std::to_string(l.memory_bytes / 2), "--perms", "1777", "--tmpfs", "/tmp",
            "--setenv", "TMPDIR", "/tmp", "--setenv", "HOME", "/tmp"});
  for (const auto& path : options.read_only) add(out, {"--ro-bind", path, path});
  add(out, {"--ro-bind", seat.dir, seat.dir});
  // Mounted over after the folders that contain them: an empty, read-only
  // folder in their place.
  for (const auto& path : seat.hidden) add(out, {"--tmpfs", path, "--remount-ro", path});
  add(out, {"--chdir", seat.dir});
  add(out, {"--", "/bin/sh", "-c", with_shell_limits(command, l)});
  return program;
}

std::optional<std::string> limit_hit(const SandboxLimits& limits, const SandboxEnd& end) {
  if (end.memory_killed) return kLimitMemory;
  auto signal = end.signal;
  if (signal == SIGXCPU || (signal == SIGKILL && end.cpu_seconds >= static_cast<double>(limits.cpu_seconds)))
    return kLimitCpu;
  if (signal == SIGXFSZ) return kLimitFileSize;
  if (!end.failed) return std::nullopt;
  const auto& standard_error = end.standard_error;
  // What the common runtimes print when an allocation fails: C++, Python,
  // Rust, Go, Java, Node.js, and C's perror.
  if (mentions_any(standard_error, {"bad_alloc", "memoryerror", "memory allocation of", "out of memory",
                                    "outofmemoryerror", "cannot allocate memory"}))
    return kLimitMemory;
  // And when fork fails: the shells, Python (BlockingIOError), perror.
  if (mentions_any(standard_error,
                   {"cannot fork", "fork: retry", "fork: resource temporarily unavailable", "blockingioerror"}))
    return kLimitProcesses;
  return std::nullopt;
}

}  // namespace slotarena
