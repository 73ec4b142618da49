/*
 * Splits the text at its last colon, strips the brackets of an IPv6 host, then checks port and
 * host; the first check that fails gives none.
 */
#include "ladder/cli/listen_address.h"

#include <charconv>

namespace slotladder {

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  // The last colon, since an IPv6 host has its own: `[::1]:8080` splits into `[::1]` and `8080`.
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto host = text.substr(0, colon);
  auto port_text = text.substr(colon + 1);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  }
  int port = -1;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The end test refuses trailing characters, as in `80a`; port 0 is allowed.
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port < 0 || port > 65535)
    return std::nullopt;
  for (char c : host)
    if (c <= ' ' || c == '/' || c == '@') return std::nullopt;
  return ListenAddress{std::string(host), port};
}

}  // namespace slotladder
