// Untrusted players, each in a sandbox of its own. bubblewrap gives a player
// new PID, IPC, network, UTS and user namespaces: it sees and signals only
// its own processes, has no network, and sees the system read-only, its own
// folder read-only, and a private /tmp and /dev/shm that are memory file
// systems of its own, gone with its game; nothing of the run folder or of the
// other players. A control group bounds the sandbox as a whole: memory (the
// memory file systems included), processes and CPU. The per-process limits
// stay beneath it: CPU time, file size and cores are set before bwrap
// starts; the process count and the address space by the player's shell
// inside, where the count is the sandbox's own. Where no control group can
// be made, those per-process limits are all there is.
//
// When slotarena runs as root, the sandbox runs as nobody: the kernel does
// not hold root to a process limit, so a root sandbox could not stop a fork
// bomb. The players' folders must then be readable by others.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "channel/os.h"

namespace slotarena {

// The user a sandbox started by root runs as: nobody.
inline constexpr int kSandboxUser = 65534;

struct SandboxLimits {
  std::uint64_t memory_bytes = std::uint64_t{1} << 30;  // address space of each process
  std::int64_t processes = 64;                          // processes at a time, the player's own included
  std::int64_t cpu_seconds = 600;                       // CPU time of each process, so per game
  std::uint64_t file_bytes = std::uint64_t{1} << 30;    // the largest file it may write
  // CPU time per unit of wall time of the whole sandbox: by default one core,
  // so that a player with many busy processes cannot starve its opponent.
  double cores = 1;
};

struct SandboxOptions {
  bool enabled = false;
  SandboxLimits limits;
  std::vector<std::string> read_only;  // more host paths shown read-only: runtimes, shared data
  std::vector<std::string> passed_environment;  // names of the arena's variables the players get too
};

// The layout of one seat's sandbox on the host: what bwrap shows the player,
// and where (SeatSandbox owns one for a game).
struct SandboxLayout {
  std::string bwrap;                // absolute path of the bwrap program
  std::string dir;                  // the player's folder, shown read-only at its own path
  std::vector<std::string> hidden;  // host paths the player must not see (run folder, other players)
  bool as_nobody = false;           // start bwrap as nobody rather than as root
  std::vector<int> join_groups;     // the seat's control group, joined before bwrap starts (none: no group)
  // The system folders that are symbolic links on the host (/bin -> usr/bin
  // where /usr is merged), with their targets: links again inside, which
  // costs less than a mount each.
  std::vector<std::pair<std::string, std::string>> system_links;
};

// The system as players need it to run programs: executables, libraries and
// configuration. Home folders, /tmp, /var, /opt, /srv and /mnt stay out.
inline constexpr const char* kSystemPaths[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/etc"};

// How to start `command` (the player's command as the unsandboxed referee
// would run it, player number included) in the seat's sandbox, with the
// given limits: bwrap, started directly as the sandbox's user with the CPU,
// file and core limits, and the shell inside, which sets the others. No
// program runs between: each costs milliseconds.
slotduel::os::ProgramStart sandboxed_program(const std::string& command, const SandboxOptions& options,
                                             const SandboxLayout& seat);

// The environment a sandboxed player starts with, as "NAME=value" words: of
// the arena's own only PATH, LANG, SLOTARENA_SEED and the `passed` variables
// that are set, so that no secret of the host's reaches a player by
// accident. HOME and TMPDIR are the sandbox's, set by bwrap.
std::vector<std::string> player_environment(const std::vector<std::string>& passed);

// `command` preceded by the shell words that limit its processes at a time
// and its address space (in whole KiB), or end it at once where the shell
// cannot.
std::string with_shell_limits(const std::string& command, const SandboxLimits& limits);

// How a sandboxed player's program ended, for limit_hit.
struct SandboxEnd {
  std::optional<int> signal;  // the signal that ended it
  bool failed = false;        // ended by a signal or with a status other than 0
  double cpu_seconds = 0;
  bool memory_killed = false;  // its control group's counter of kills for want of memory
  std::string standard_error;
};

// Which limit a player that ended early died from. Memory: its control
// group's own counter says when the kernel killed one of its processes. The
// kernel names CPU time and file size by their signals. An address-space or
// process limit of one process only makes a call fail, so those are read
// from what the player's runtime said on its standard error, and only for a
// player that failed: one that leaves with status 0 was not killed. Empty
// when nothing points to a limit.
std::optional<std::string> limit_hit(const SandboxLimits& limits, const SandboxEnd& end);

// The names in result lines.
inline constexpr const char* kLimitMemory = "memory";
inline constexpr const char* kLimitCpu = "cpu";
inline constexpr const char* kLimitProcesses = "processes";
inline constexpr const char* kLimitFileSize = "file_size";

// Paths among `candidates` that a player with `dir` and the extra read-only
// paths could otherwise see, and that are not its own folder or above it.
// Compares the texts: the paths must have been resolved.
std::vector<std::string> paths_to_hide(const std::string& dir, const std::vector<std::string>& read_only,
                                       const std::vector<std::string>& candidates);

// A path as the system finds it: absolute, with every symbolic link
// followed (as far as the path exists).
using ResolvePath = std::function<std::string(const std::string&)>;

// Where a sandbox must cover the `private_paths` so that the player sees
// none of them: bwrap mounts each shown folder (`dir`, the `read_only` paths
// and the system's `shown` folders) at the path as given, showing what that
// path resolves to. A private path is compared with those by what it
// resolves to, so that no link, on either side, shows it under another
// name; it is covered wherever a mount shows it, at the path inside. One
// within another covered path is covered with it.
std::vector<std::string> paths_to_cover(const std::string& dir, const std::vector<std::string>& read_only,
                                        const std::vector<std::string>& shown,
                                        const std::vector<std::string>& private_paths, const ResolvePath& resolve);

}  // namespace slotarena
