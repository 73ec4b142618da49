#include "arena/sandbox/sandbox_setup.h"

#include <algorithm>
#include <filesystem>

#include "arena/base/arena_failure.h"
#include "arena/base/text.h"
#include "arena/host/files.h"
#include "arena/host/processes.h"
#include "arena/host/system.h"
#include "arena/sandbox/shell_words.h"
#include "channel/os.h"
#include "common/failure.h"

namespace slotarena {

namespace {

// Generous: building a sandbox takes some 20 ms, but a loaded machine is slow.
constexpr double kCheckSeconds = 30.0;

std::string absolute(const std::string& path) { return std::filesystem::absolute(path).lexically_normal().string(); }

// A player's working folder: its own, or the arena's when it has none.
std::string folder_of(const std::string& dir) { return absolute(dir.empty() ? host::current_directory() : dir); }

// The system folders that are symbolic links on this host, with their
// targets; the same for every seat of a process.
const std::vector<std::pair<std::string, std::string>>& system_links() {
  static const auto links = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char* system : kSystemPaths) {
      std::error_code ec;
      if (std::filesystem::is_symlink(system, ec))
        out.emplace_back(system, std::filesystem::read_symlink(system, ec).string());
    }
    return out;
  }();
  return links;
}

// This process's control groups, found once: the same for every seat.
const host::GroupRootsFound& group_roots() {
  static const auto found = host::find_group_roots();
  return found;
}

// What bwrap shows at `path`: the folder its symbolic links lead to.
std::string resolved(const std::string& path) {
  std::error_code ec;
  auto real = std::filesystem::weakly_canonical(absolute(path), ec);
  return ec ? absolute(path) : real.string();
}

// The system folders bwrap mounts (rather than links) in every sandbox.
std::vector<std::string> shown_system_folders() {
  std::vector<std::string> out;
  for (const char* system : kSystemPaths) {
    const auto& links = system_links();
    if (std::none_of(links.begin(), links.end(), [&](const auto& l) { return l.first == system; }))
      out.push_back(system);
  }
  return out;
}

std::string first_line_or_note(const std::string& text) {
  auto line = first_line(text);
  return line.empty() ? "no message" : line;
}

}  // namespace

std::string find_bubblewrap() {
  if (auto found = host::find_program("bwrap")) return *found;
  throw infrastructure_error(
      "the sandbox needs bubblewrap (bwrap), which is not installed: install it (Debian: apt-get install "
      "bubblewrap), or play without sandboxes with --no-sandbox");
}

std::vector<std::string> private_paths(const std::string& run_dir, const std::vector<Player>& players) {
  std::vector<std::string> out{resolved(run_dir)};
  for (const auto& p : players) {
    auto dir = resolved(folder_of(p.dir));
    // A player is shown its own folder, which cannot be hidden from it.
    if (dir == out.front())
      throw usage_error("the run folder " + run_dir + " is player " + p.name +
                        "'s own folder, which its sandbox shows to it: the players could read each other's "
                        "standard error there. Choose another --out");
    if (!p.dir.empty()) out.push_back(dir);
  }
  return out;
}

std::vector<std::string> check_sandboxes(const SandboxOptions& options, const std::string& bwrap,
                                         const std::vector<Player>& players) {
  std::vector<std::string> warnings, checked;
  for (const auto& player : players) {
    auto dir = folder_of(player.dir);
    if (std::find(checked.begin(), checked.end(), dir) != checked.end()) continue;
    checked.push_back(dir);
    SeatSandbox sandbox(options, bwrap, dir, {}, "slotarena-" + std::to_string(host::process_id()) + "-check");
    if (checked.size() == 1 && !sandbox.without_group().empty())
      warnings.push_back("the sandboxes have no control group (" + sandbox.without_group() +
                         "): each player's processes are bounded one by one, not as a whole");
    // Started exactly as a game starts its players, its standard error read
    // here.
    auto error_pipe = host::make_pipe();
    slotduel::os::ChildPipes started;
    try {
      auto program = sandbox.program(player_command("true", dir));
      program.error_fd = error_pipe.writer;
      started = slotduel::os::start_program(program);
    } catch (const slotduel::Failure& f) {
      host::close_fd(error_pipe.reader);
      host::close_fd(error_pipe.writer);
      throw infrastructure_error("cannot start bubblewrap: " + slotduel::failure_text(f));
    }
    host::close_fd(error_pipe.writer);
    host::close_fd(started.to_child);
    auto exit = host::wait_child(started.pid, kCheckSeconds);
    if (!exit) {
      host::signal_process(started.pid, host::kKill);
      exit = host::wait_child(started.pid, kCheckSeconds);
    }
    auto error = host::read_all(error_pipe.reader);
    host::close_fd(error_pipe.reader);
    host::close_fd(started.from_child);
    for (auto& w : sandbox.clean_up()) warnings.push_back(std::move(w));
    if (exit && exit->status == 0) continue;
    std::string why = host::running_as_root()
                          ? " (run by root, the sandbox runs as nobody, who must be able to enter and read the "
                            "player's folder; bubblewrap also needs user namespaces)"
                          : " (bubblewrap needs user namespaces, which this machine may not allow)";
    throw infrastructure_error("cannot build the sandbox of player " + player.name + ": " + first_line_or_note(error) + why +
                               ". No player was run; to play without sandboxes, use --no-sandbox");
  }
  return warnings;
}

std::string sandboxed_command_text(const SandboxOptions& options, const std::string& bwrap, const std::string& dir,
                                   const std::vector<std::string>& private_paths, const std::string& command) {
  SandboxLayout layout;
  layout.bwrap = bwrap;
  layout.dir = folder_of(dir);
  layout.as_nobody = host::running_as_root();
  layout.hidden = paths_to_cover(layout.dir, options.read_only, shown_system_folders(), private_paths, resolved);
  layout.system_links = system_links();
  // The referee appends the player number to the whole text: the inner
  // shell takes it as $0 and hands it on as the player's last word.
  auto program = sandboxed_program(command + " \"$0\"", options, layout);
  std::vector<std::string> words;
  if (program.user >= 0) {
    auto id = std::to_string(program.user);
    words = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"};
  }
  words.push_back("prlimit");
  for (const auto& l : program.limits) {
    const char* name = l.resource == slotduel::os::ProgramStart::Resource::cpu_seconds ? "--cpu="
                       : l.resource == slotduel::os::ProgramStart::Resource::file_size ? "--fsize="
                                                                                        : "--core=";
    words.push_back(name + std::to_string(l.soft) + ":" + std::to_string(l.hard));
  }
  auto text = words_text(words) + " env -i";
  for (const auto& entry : program.environment.value_or(std::vector<std::string>{})) {
    auto name = entry.substr(0, entry.find('='));
    bool passed = std::find(options.passed_environment.begin(), options.passed_environment.end(), name) !=
                  options.passed_environment.end();
    // A passed variable may be a secret: its value stays off the line.
    text += ' ';
    if (passed) {
      text.append(name).append("=\"$").append(name).append("\"");
    } else {
      text += words_text({entry});
    }
  }
  return text + " " + words_text(program.argv);
}

SeatSandbox::SeatSandbox(const SandboxOptions& options, const std::string& bwrap, const std::string& dir,
                         const std::vector<std::string>& private_paths, const std::string& group_name)
    : options_(options) {
  layout_.bwrap = bwrap;
  layout_.dir = folder_of(dir);
  layout_.as_nobody = host::running_as_root();
  layout_.hidden = paths_to_cover(layout_.dir, options.read_only, shown_system_folders(), private_paths, resolved);
  layout_.system_links = system_links();
  const auto& found = group_roots();
  if (!found.roots) {
    without_group_ = found.why_not;
    return;
  }
  const auto& l = options.limits;
  try {
    // bwrap's own process, which waits for the player's, counts too.
    group_ = std::make_unique<host::ControlGroup>(*found.roots, group_name,
                                                  host::GroupLimits{l.memory_bytes, l.processes + 1, l.cores});
    layout_.join_groups = group_->join_descriptors();
  } catch (const ArenaFailure& f) {
    without_group_ = f.text;
  }
}

}  // namespace slotarena
