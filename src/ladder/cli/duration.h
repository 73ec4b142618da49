// Durations on the command line: a number with a unit, `30s`, `10m`, `2h`,
// `1d` (a bare number is seconds), like Slurm's and systemd's own limits are
// written.
#pragma once

#include <optional>
#include <string>

namespace slotladder {

// Seconds, or none when `text` is not a positive duration.
std::optional<double> parse_duration(const std::string& text);

}  // namespace slotladder
