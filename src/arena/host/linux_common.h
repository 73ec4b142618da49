// What the Linux files of host/ share: a failed system call as an
// infrastructure ArenaFailure with the system's words, and a short sleep for
// the polling loops.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "arena/base/arena_failure.h"

namespace slotarena::host {

inline ArenaFailure system_failure(const std::string& what) {
  return infrastructure_error(what + ": " + std::strerror(errno));
}

inline void sleep_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace slotarena::host
