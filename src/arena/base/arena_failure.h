// What can stop slotarena, as one small set of kinds. Each carries the text
// printed for it; the entry points print one ("slotarena: TEXT") and turn its
// kind into the exit status: the program's main, and a game process's own
// (run_game_process), whose status the supervisor reads.
#pragma once

#include <string>

namespace slotarena {

enum class ArenaFailureKind {
  usage,           // the command line or an input file is wrong: status 2
  plan_mismatch,   // the run folder holds another plan: status 2
  run_files,       // the run folder cannot be read or written: status 3
  infrastructure,  // a process could not be started or a game process failed: status 3
  interrupted,     // Ctrl-C or another ending signal: status 130
  player_check,    // a player failed its check game, so no game was played: status 4
};

struct ArenaFailure {
  ArenaFailureKind kind = ArenaFailureKind::usage;
  std::string text;
};

inline ArenaFailure usage_error(std::string text) { return {ArenaFailureKind::usage, std::move(text)}; }
inline ArenaFailure run_files_error(std::string text) { return {ArenaFailureKind::run_files, std::move(text)}; }
inline ArenaFailure infrastructure_error(std::string text) {
  return {ArenaFailureKind::infrastructure, std::move(text)};
}

int exit_status(ArenaFailureKind kind);

}  // namespace slotarena
