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

// What the server tells the rest of its process, each after the call that
// did it; any may be left unset.
struct ServerHooks {
  // A result made a Bradley-Terry refit due: the background loops do it,
  // off the request's thread.
  std::function<void()> on_refit_due;
  // After every lease call, with whether it leased a match: the loops
  // refill the queue when it runs low.
  std::function<void(bool got_one)> on_lease;
  // A call queued a match (a new version's check, a lease given back, a
  // match its worker could not play, the finals): the server's own workers,
  // waiting for one, start at once.
  std::function<void()> on_queued;
};

class LadderServer {
 public:
  LadderServer(ServerConfig config, LadderStore& store, ServerHooks hooks = {});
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
