// HOST:PORT of --listen, and the server URL of a worker's --server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace slotladder {

struct ListenAddress {
  std::string host;
  int port = 0;
};

// "127.0.0.1:8080", "[::1]:8080", "localhost:0"; none for anything else.
std::optional<ListenAddress> parse_listen_address(std::string_view text);

}  // namespace slotladder
