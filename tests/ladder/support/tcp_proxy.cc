#include "support/tcp_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace slotladder::testing {

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    auto n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The value of the Content-Length header in `head` (the request's lines up
// to the blank one), or 0.
std::size_t content_length(const std::string& head) {
  std::size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    static const std::string name = "content-length:";
    if (head.size() - at < name.size()) break;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(head[at + i])) == name[i];
    if (same) return std::strtoull(head.c_str() + at + name.size(), nullptr, 10);
  }
  return 0;
}

}  // namespace

TcpProxy::TcpProxy(int upstream_port) : upstream_port_(upstream_port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopback(0);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("the test's proxy cannot listen on loopback");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

TcpProxy::~TcpProxy() {
  stop_ = true;
  acceptor_.join();
  ::close(listener_);
  for (auto& t : threads_) t.join();
}

int TcpProxy::requests(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& [line, count] : request_lines_)
    if (line.rfind(prefix, 0) == 0) n += count;
  return n;
}

void TcpProxy::accept_loop() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    threads_.emplace_back([this, client] { relay(client); });
  }
}

// One connection: requests going up are read whole, then passed on (or cut);
// answers coming down are passed on as they come (or dropped).
void TcpProxy::relay(int client) {
  int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  auto address = loopback(upstream_port_);
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // The server is down: the worker meets a connection that closes at once.
    if (server >= 0) ::close(server);
    ::close(client);
    return;
  }
  std::string up;          // bytes from the worker not passed on yet
  bool drop_answer = false;  // the request passed on is the one whose answer is dropped
  bool open = true;
  while (open && !stop_) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    if (::poll(p, 2, 50) <= 0) continue;
    char buffer[65536];
    if (p[0].revents) {
      auto n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      up.append(buffer, static_cast<std::size_t>(n));
      // Every whole request in `up`, one at a time.
      for (;;) {
        auto head_end = up.find("\r\n\r\n");
        if (head_end == std::string::npos) break;
        std::string head = up.substr(0, head_end + 2);
        std::size_t whole = head_end + 4 + content_length(head);
        if (up.size() < whole) break;
        std::string line = head.substr(0, head.find("\r\n"));
        {
          std::lock_guard lock(mutex_);
          ++request_lines_[line];
        }
        bool result_with_replay = line.rfind("POST /api/result ", 0) == 0 &&
                                  up.substr(0, whole).find("name=\"replay0\"") != std::string::npos;
        if (result_with_replay && cut_midway_.exchange(false)) {
          std::size_t body = whole - (head_end + 4);
          send_all(server, up.data(), head_end + 4 + body / 2);
          ++cuts_;
          open = false;
          break;
        }
        if (result_with_replay && drop_answer_.exchange(false)) drop_answer = true;
        if (!send_all(server, up.data(), whole)) {
          open = false;
          break;
        }
        up.erase(0, whole);
      }
    }
    if (open && p[1].revents) {
      auto n = ::recv(server, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      if (drop_answer) {
        ++cuts_;
        break;
      }
      if (!send_all(client, buffer, static_cast<std::size_t>(n))) break;
    }
  }
  // A reset, as a network that drops a connection would leave the worker.
  linger hard{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(client);
  ::close(server);
}

}  // namespace slotladder::testing
