// A loopback TCP proxy between a worker and the ladder server, which a test
// tells to break the network at chosen points of a result upload:
// - partway through the request's body (the server never gets it whole);
// - after the server has answered, before the worker reads the answer.
// It reads the HTTP/1.1 requests going up (one at a time per connection,
// sized by Content-Length, as cpp-httplib's client sends them) and passes
// everything else through. It also counts the requests by their first line.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace slotladder::testing {

class TcpProxy {
 public:
  // Listens on 127.0.0.1 (any free port) and forwards to 127.0.0.1:upstream.
  explicit TcpProxy(int upstream_port);
  ~TcpProxy();
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int port() const { return port_; }

  // The next result upload that carries a replay is cut after half its body:
  // the connection is closed both ways.
  void cut_next_upload_midway() { cut_midway_ = true; }
  // The next result upload that carries a replay reaches the server whole;
  // when the server answers, the connection is closed both ways instead of
  // passing the answer on.
  void drop_next_answer() { drop_answer_ = true; }
  // Cuts made so far, of either kind.
  int cuts() const { return cuts_; }
  // Requests seen whose first line starts with `prefix` ("POST /api/result").
  int requests(const std::string& prefix) const;

 private:
  void accept_loop();
  void relay(int client);

  int listener_ = -1;
  int port_ = 0;
  int upstream_port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_midway_{false};
  std::atomic<bool> drop_answer_{false};
  std::atomic<int> cuts_{0};
  mutable std::mutex mutex_;
  std::map<std::string, int> request_lines_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace slotladder::testing
