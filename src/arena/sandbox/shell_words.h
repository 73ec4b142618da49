// Words for the POSIX shell: quoting, a player's command in its folder, and
// a command line a shell takes back as it was.
#pragma once

#include <string>
#include <vector>

namespace slotarena {

// Single-quoted for the POSIX shell.
std::string shell_quote(const std::string& text);

// The shell command text that runs `cmd` in `dir`, as the referee receives
// it (the referee appends the player number).
std::string player_command(const std::string& cmd, const std::string& dir);

// The command line as a shell would take it back, for resume hints.
std::string words_text(const std::vector<std::string>& words);

// The words of a shell command text, their quotes taken off, without the
// operators between them (`cd x && ./y 1` gives cd, x, ./y, 1). A reading
// for naming and advice, not the shell's own: expansions stay as written.
std::vector<std::string> command_words(const std::string& command);

}  // namespace slotarena
