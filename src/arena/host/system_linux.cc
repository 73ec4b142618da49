// Linux: what slotarena asks about itself and the machine it runs on.
#include "arena/host/system.h"

#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "arena/base/arena_failure.h"

namespace slotarena::host {

// Answers questions about this process and its machine, each function with its own system call or
// environment lookup and no state shared between them but the process environment. Failures differ
// by function: own_executable throws, host_name returns an empty text, and the lookups return an
// empty optional.
std::string own_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) throw infrastructure_error("cannot find slotarena's own executable: " + ec.message());
  return path.string();
}

int process_id() { return static_cast<int>(getpid()); }

int core_count() {
  cpu_set_t set;
  // The affinity mask counts the CPUs open to this process, which may be fewer than the machine
  // has; sysconf is the fallback, and 1 the last resort.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

bool is_terminal(int fd) { return isatty(fd) == 1; }

std::string host_name() {
  char name[256] = {};
  // One byte of the zeroed buffer is held back as the terminator.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string current_directory() { return std::filesystem::current_path().string(); }

std::string utc_now() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  tm parts;
  gmtime_r(&t.tv_sec, &parts);
  char text[96];
  // A tm_year of 100 prints as 2000 and a tm_mon of 0 as 01; nanoseconds are cut down to whole
  // milliseconds.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, t.tv_nsec / 1000000);
  return text;
}

void set_environment(const std::string& name, const std::string& value) { setenv(name.c_str(), value.c_str(), 1); }

// A variable that is set but empty gives an empty text, not an empty optional. The value is
// copied, so later changes to the environment do not affect it.
std::optional<std::string> environment_value(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

bool running_as_root() { return geteuid() == 0; }

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    auto end = dirs.find(':', start);
    auto dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Only absolute folders are tried, which keeps the result independent of the current
    // directory; an empty entry in PATH is skipped too.
    if (!dir.empty() && dir.front() == '/') {
      auto candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) return std::nullopt;
    start = end + 1;
  }
}

}  // namespace slotarena::host
