// The ladder's HTTP API over cpp-httplib: every route answers JSON (errors
// as {"error": ...} with their status), checks the caller's token for its
// role, and refuses a body above its cap before reading it whole. The queue,
// the ratings and the files are the store's; this layer only parses, asks
// and answers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ladder/server/server_config.h"

namespace httplib {
class Server;
}

namespace slotladder {

class EventHub;
class LadderStore;
struct RouteContext;

class LadderServer {
 public:
  // `on_refit_due` runs after a result that makes a Bradley-Terry refit due
  // (the background loops do it, off the request's thread); `on_lease` after
  // every lease call, with whether it leased a match (the loops refill the
  // queue when it runs low).
  LadderServer(ServerConfig config, LadderStore& store, std::function<void()> on_refit_due = {},
               std::function<void(bool got_one)> on_lease = {});
  ~LadderServer();
  LadderServer(const LadderServer&) = delete;
  LadderServer& operator=(const LadderServer&) = delete;

  // Binds to host:port (port 0: any free port) and returns the port; throws
  // std::runtime_error naming the address when it cannot.
  int bind(const std::string& host, int port);
  // Serves until stop(); returns false when listening failed.
  bool serve();
  void stop();

 private:
  ServerConfig config_;
  std::unique_ptr<EventHub> events_;
  std::unique_ptr<RouteContext> context_;  // outlives the server's threads
  std::unique_ptr<httplib::Server> http_;
  int listening_ = -1;  // the listening socket, once bound
};

}  // namespace slotladder
