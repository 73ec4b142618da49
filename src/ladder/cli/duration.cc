/*
 * Splits a duration into a leading number and the unit after it, then scales to seconds: `1.5h`
 * gives 1.5 * 3600 = 5400.
 */
#include "ladder/cli/duration.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace slotladder {

std::optional<double> parse_duration(const std::string& text) {
  // strtod alone would also take leading blanks, signs, `inf` and `nan`.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  std::string unit(end);
  double scale = 0;
  if (unit.empty() || unit == "s") scale = 1;
  else if (unit == "m") scale = 60;
  else if (unit == "h") scale = 3600;
  else if (unit == "d") scale = 86400;
  else return std::nullopt;
  double seconds = value * scale;
  // Refuses zero, overflow to infinity and anything beyond 366 days, so `366d` passes and `367d`
  // does not.
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > 366.0 * 86400) return std::nullopt;
  return seconds;
}

}  // namespace slotladder
