// A real PostgreSQL server for the tests: Debian's own, set up by initdb in a
// new temporary folder and started by pg_ctl, as an unprivileged user (the
// server refuses to run as root: as root, the tests run it as the `postgres`
// user, or `nobody`). It listens only on a Unix socket in its folder, so no
// port can clash, and trusts whoever reaches that socket. Stopped, and its
// folder removed, when the object goes.
#pragma once

#include <string>

namespace slotladder::testing {

class PostgresServer {
 public:
  // Sets up and starts a new server, installing Debian's package first when
  // it is missing. Throws std::runtime_error saying what is missing or what
  // the server said when it cannot: a test never passes without its server.
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // The `postgresql://` URL of `database` on this server.
  std::string url(const std::string& database = "postgres") const;
  // Creates a new, empty database and returns its URL.
  std::string new_database();

  // Stops the server, which closes every connection to it, and starts it
  // again with the same data and the same URLs.
  void stop();
  void start();

 private:
  struct Command;
  void run(const Command& command, const std::string& what) const;
  void watch();

  std::string bin_;     // the server's programs
  std::string folder_;  // the temporary folder: data, socket, logs
  unsigned uid_ = 0;    // who runs the server
  unsigned gid_ = 0;
  bool as_other_user_ = false;
  bool running_ = false;
  int databases_made_ = 0;
  int watcher_pipe_ = -1;  // its end closes when this process ends, however
};

// This test process's server, started on first use and stopped at its exit.
PostgresServer& shared_postgres_server();

}  // namespace slotladder::testing
