/*
 * Copies a file's stream buffer into a string, in binary mode so that no line ending is
 * translated.
 */
#include "arena/base/text.h"

#include <fstream>
#include <sstream>

namespace slotarena {

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

}  // namespace slotarena
