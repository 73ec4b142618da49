#include "support/postgres_server.h"

#include <fcntl.h>
#include <glob.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"

namespace slotladder::testing {

namespace {

namespace fs = std::filesystem;

// The newest installed server's programs folder (/usr/lib/postgresql/N/bin),
// or nothing.
std::string installed_bin_folder() {
  glob_t found{};
  std::vector<std::string> folders;
  if (::glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0)
    for (std::size_t i = 0; i < found.gl_pathc; ++i) folders.push_back(fs::path(found.gl_pathv[i]).parent_path());
  ::globfree(&found);
  // By version number: 9.6 before 15.
  auto version = [](const std::string& folder) {
    return std::atof(fs::path(folder).parent_path().filename().c_str());
  };
  std::sort(folders.begin(), folders.end(), [&](const auto& a, const auto& b) { return version(a) < version(b); });
  return folders.empty() ? std::string() : folders.back();
}

// Installs Debian's postgresql package through the repository's own list of
// what the build and tests need.
void install_server() {
  using namespace slotduel::testing;
  ChildSpec spec;
  spec.path = "/bin/bash";
  spec.words = {"bash", "-c", "script=$1; shift; source \"$script\"", "deps", SLOTLADDER_DEPS_SCRIPT};
  spec.in = Redirect::null();
  spec.out = spec.err = Redirect::capture();
  ChildProcess child = start_child(spec);
  wait_child(child, 900);
}

std::string tail_of_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  return all.size() > 4000 ? all.substr(all.size() - 4000) : all;
}

}  // namespace

struct PostgresServer::Command {
  std::vector<std::string> words;  // the program (under bin_) and its arguments
};

PostgresServer::PostgresServer() {
  bin_ = installed_bin_folder();
  if (bin_.empty()) {
    install_server();
    bin_ = installed_bin_folder();
  }
  if (bin_.empty())
    throw std::runtime_error(
        "PostgreSQL's server is not installed and could not be installed: "
        "apt-get install postgresql (Debian) gives the initdb and pg_ctl these tests start");

  // The server must not run as root: as root, it runs as the package's own
  // user, or nobody, and owns its folder.
  if (::geteuid() == 0) {
    const passwd* user = ::getpwnam("postgres");
    if (!user) user = ::getpwnam("nobody");
    if (!user) throw std::runtime_error("running as root, and neither a postgres nor a nobody user to run PostgreSQL as");
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    as_other_user_ = true;
  }

  // Under /tmp, whatever TMPDIR says: the server's user must reach the
  // folder, and the socket's path must stay short (108 bytes at most).
  std::string pattern = "/tmp/slotladder-pg-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder under /tmp for PostgreSQL");
  folder_ = pattern;
  if (as_other_user_ && ::chown(folder_.c_str(), uid_, gid_) != 0) {
    fs::remove_all(folder_);
    throw std::runtime_error("cannot hand " + folder_ + " to the user that runs PostgreSQL");
  }
  try {
    watch();
    run({{"initdb", "--pgdata=" + folder_ + "/data", "--username=ladder", "--auth=trust", "--encoding=UTF8",
          "--locale=C", "--no-sync", "--no-instructions"}},
        "initdb");
    // Only the socket in this folder; no durability to wait for.
    std::ofstream config(folder_ + "/data/postgresql.conf", std::ios::app);
    config << "listen_addresses = ''\n"
           << "unix_socket_directories = '" << folder_ << "'\n"
           << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
    config.close();
    if (!config) throw std::runtime_error("cannot write " + folder_ + "/data/postgresql.conf");
    start();
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    if (watcher_pipe_ >= 0) ::close(watcher_pipe_);
    throw;
  }
}

// A test that aborts (a failed assertion in a thread, a deadline's SIGKILL)
// runs no destructor. A watcher, started once, waits for the end of a pipe
// whose writing end only this process holds, and then stops the server and
// removes its folder, unless the destructor has done so already.
void PostgresServer::watch() {
  using namespace slotduel::testing;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make the PostgreSQL watcher's pipe");
  std::string stop = "'" + bin_ + "/pg_ctl' stop --pgdata='" + folder_ + "/data' --mode=immediate --silent";
  if (as_other_user_)
    stop = "/usr/bin/setpriv --reuid=" + std::to_string(uid_) + " --regid=" + std::to_string(gid_) +
           " --clear-groups " + stop;
  ChildSpec spec;
  spec.path = "/bin/sh";
  spec.words = {"sh", "-c", "cat >/dev/null; [ -d '" + folder_ + "' ] && { " + stop + "; rm -rf '" + folder_ + "'; }"};
  spec.in = Redirect::descriptor(ends[0]);
  spec.out = spec.err = Redirect::null();
  ChildProcess watcher = start_child(spec);
  ::close(ends[0]);
  if (watcher.pid < 0) {
    ::close(ends[1]);
    throw std::runtime_error("cannot start the PostgreSQL watcher");
  }
  watcher_pipe_ = ends[1];
}

PostgresServer::~PostgresServer() {
  try {
    if (running_) stop();
  } catch (const std::exception&) {
    // A server that would not stop is left; its folder goes all the same.
  }
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
  if (watcher_pipe_ >= 0) ::close(watcher_pipe_);
}

void PostgresServer::run(const Command& command, const std::string& what) const {
  using namespace slotduel::testing;
  std::vector<std::string> words;
  if (as_other_user_)
    words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
             "--clear-groups"};
  // From inside the folder: the server's user may not enter the test's.
  words.insert(words.end(), {"/usr/bin/env", "--chdir=" + folder_, bin_ + "/" + command.words[0]});
  words.insert(words.end(), command.words.begin() + 1, command.words.end());
  ChildSpec spec;
  spec.path = words[0];
  spec.words = words;
  spec.in = Redirect::null();
  spec.out = spec.err = Redirect::capture();
  ChildProcess child = start_child(spec);
  ChildEnd end = wait_child(child, 120);
  if (end.exit_status() != 0)
    throw std::runtime_error("PostgreSQL's " + what + " failed (status " + std::to_string(end.shell_status()) +
                             "): " + end.out + end.err + tail_of_file(folder_ + "/server.log"));
}

void PostgresServer::start() {
  run({{"pg_ctl", "start", "--pgdata=" + folder_ + "/data", "--log=" + folder_ + "/server.log", "--wait",
        "--timeout=60", "--silent"}},
      "start");
  running_ = true;
}

void PostgresServer::stop() {
  run({{"pg_ctl", "stop", "--pgdata=" + folder_ + "/data", "--mode=fast", "--wait", "--timeout=60", "--silent"}},
      "stop");
  running_ = false;
}

std::string PostgresServer::url(const std::string& database) const {
  // A loaded test machine can take long to start a connection's process.
  return "postgresql:///" + database + "?host=" + folder_ + "&user=ladder&connect_timeout=60";
}

std::string PostgresServer::new_database() {
  std::string name = "test_" + std::to_string(++databases_made_);
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(url().c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw std::runtime_error(std::string("cannot connect to the test's PostgreSQL: ") + PQerrorMessage(conn.get()));
  std::unique_ptr<PGresult, void (*)(PGresult*)> result(PQexec(conn.get(), ("CREATE DATABASE " + name).c_str()),
                                                        PQclear);
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
    throw std::runtime_error("cannot create a test database: " + std::string(PQerrorMessage(conn.get())));
  return url(name);
}

PostgresServer& shared_postgres_server() {
  static PostgresServer server;
  return server;
}

}  // namespace slotladder::testing
