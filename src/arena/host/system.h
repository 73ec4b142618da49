// What slotarena asks about itself and the machine it runs on. One
// implementation file per platform, chosen by the build (system_linux.cc).
// Durations are measured with the channel's monotonic clock
// (slotduel::os::monotonic_seconds).
#pragma once

#include <optional>
#include <string>

namespace slotarena::host {

std::string own_executable();
int core_count();
int process_id();
bool is_terminal(int fd);
std::string host_name();
std::string current_directory();
// The time now as an ISO 8601 UTC text with milliseconds.
std::string utc_now();
void set_environment(const std::string& name, const std::string& value);
// The value of this process's environment variable `name`, when it is set.
std::optional<std::string> environment_value(const std::string& name);

// Whether this process runs as root.
bool running_as_root();

// The first executable `name` in the folders of PATH, as an absolute path.
std::optional<std::string> find_program(const std::string& name);

}  // namespace slotarena::host
