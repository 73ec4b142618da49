#include "arena/sandbox/shell_words.h"

namespace slotarena {

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string player_command(const std::string& cmd, const std::string& dir) {
  // The command text stays last so that the referee's " 0" or " 1" lands on
  // it.
  return dir.empty() ? cmd : "cd " + shell_quote(dir) + " && " + cmd;
}

std::string words_text(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    bool plain = !w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=,:+") == std::string::npos;
    out += (out.empty() ? "" : " ") + (plain ? w : shell_quote(w));
  }
  return out;
}

}  // namespace slotarena
