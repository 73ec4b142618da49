/*
 * Splits the path at each slash and refuses it at the first name that is not plain.
 */
#include "arena/base/run_path.h"

namespace slotarena {

bool is_plain_run_path(std::string_view path) {
  if (path.empty()) return false;
  std::string_view::size_type start = 0;
  while (true) {
    auto slash = path.find('/', start);
    std::string_view name =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // The empty case catches a leading, doubled or trailing slash: "a/" leaves an empty last name.
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
      if (c < 0x20 || c == 0x7f || c == ':' || c == '\\') return false;
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace slotarena
