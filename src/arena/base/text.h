// Small text helpers every room may use.
#pragma once

#include <optional>
#include <string>

namespace slotarena {

// The text up to its first line feed (all of it when it has none).
inline std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The whole content of a file, byte for byte; empty when it cannot be opened.
std::optional<std::string> read_whole_file(const std::string& path);

}  // namespace slotarena
