// Shortening text that is UTF-8 without splitting a character.
//
// A cut by bytes can land inside a multi-byte character and leave a stray
// lead or continuation byte, which a strict reader (PostgreSQL's text type,
// a JSON parser) then refuses. These move the cut to a character boundary,
// so the part kept is never longer than asked and is valid whenever the
// whole was.
#pragma once

#include <cstddef>
#include <string_view>

namespace slotduel {

inline bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// At most `bytes` bytes from the start of `text`, ending before a character.
inline std::string_view utf8_head(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t cut = bytes;
  while (cut > 0 && utf8_continuation(text[cut])) --cut;
  return text.substr(0, cut);
}

// At most `bytes` bytes from the end of `text`, starting at a character.
inline std::string_view utf8_tail(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t start = text.size() - bytes;
  while (start < text.size() && utf8_continuation(text[start])) ++start;
  return text.substr(start);
}

}  // namespace slotduel
