/*
 * Builds shell text by quoting words, and reads it back with a one-pass scanner that keeps its
 * state in the open quote and the word so far.
 */
#include "arena/sandbox/shell_words.h"

namespace slotarena {

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped one
  // and reopens it: it's becomes 'it'\''s'.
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
    // An empty word must be quoted as '', or the shell would drop the argument.
    bool plain = !w.empty() && w.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_./=,:+") == std::string::npos;
    out += (out.empty() ? "" : " ") + (plain ? w : shell_quote(w));
  }
  return out;
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_operator(char c) { return c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')'; }

}  // namespace

std::vector<std::string> command_words(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  // Kept apart from word's length so that '' still yields an empty word.
  bool in_word = false;
  char quote = 0;
  auto end_word = [&] {
    if (in_word) words.push_back(word);
    word.clear();
    in_word = false;
  };
  for (std::size_t at = 0; at < command.size(); ++at) {
    char c = command[at];
    // Until the matching quote, blanks, operators and backslashes are plain text.
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && at + 1 < command.size()) {
      word += command[++at];
      in_word = true;
    } else if (is_blank(c) || is_operator(c)) {
      end_word();
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word may have no separator after it.
  end_word();
  return words;
}

}  // namespace slotarena
