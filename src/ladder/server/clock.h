// The server's clock: unix seconds as a double, the unit of every time the
// ladder stores.
#pragma once

#include <chrono>

namespace slotladder {

inline double unix_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace slotladder
