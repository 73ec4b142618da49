// `slotladder serve --db postgresql://...` while its PostgreSQL server
// restarts: the API answers 503 with a retry hint while the server is down,
// and serves again once it is back, without being restarted itself.
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/postgres_server.h"

namespace slotladder {
namespace {

using namespace slotduel::testing;
using Json = nlohmann::json;

struct TemporaryFolder {
  std::string path;
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "slotladder-serve-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a mutable string. On
    // failure the path stays empty, which the test checks before it starts a server there.
    path = ::mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
  }
};

// Runs `slotladder WORDS...` to its end and returns its standard output.
std::string slotladder(std::vector<std::string> words) {
  // The program's own name goes first because the words become its whole argument vector.
  words.insert(words.begin(), "slotladder");
  ChildSpec spec;
  spec.path = SLOTLADDER_BINARY;
  spec.words = words;
  spec.in = Redirect::null();
  spec.out = spec.err = Redirect::capture();
  ChildProcess child = start_child(spec);
  ChildEnd end = wait_child(child, 60);
  EXPECT_EQ(end.exit_status(), 0) << end.err;
  return end.out;
}

// A running `slotladder serve`, stopped by SIGTERM at the end.
class Serve {
 public:
  Serve(const std::string& data, const std::string& db) {
    ChildSpec spec;
    spec.path = SLOTLADDER_BINARY;
    // Port 0 lets the system pick a free port, so the real one has to be read from the first line
    // of output.
    spec.words = {"slotladder", "serve", "--data", data, "--db", db, "--workers", "0", "--listen", "127.0.0.1:0"};
    spec.in = Redirect::null();
    spec.out = Redirect::pipe();
    spec.err = Redirect::capture();
    child_ = start_child(spec);
    // Its first line names the port: "slotladder: serving http://127.0.0.1:PORT/api/ (postgresql)".
    std::string line;
    // Reading single bytes takes nothing beyond the first line. End of file or an error ends the
    // loop too, and port_ then stays 0, which the test rejects.
    char c;
    while (line.find('\n') == std::string::npos && ::read(child_.out, &c, 1) == 1) line += c;
    auto at = line.find("127.0.0.1:");
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 10);
  }
  ~Serve() {
    // The guard matters because kill with 0 or a negative id would signal whole process groups.
    // The output pipe is closed only after the wait, so a line written during shutdown still has a
    // reader.
    if (child_.pid > 0) ::kill(child_.pid, SIGTERM);
    ChildEnd end = wait_child(child_, 30);
    if (child_.out >= 0) ::close(child_.out);
    EXPECT_EQ(end.exit_status(), 0) << end.err;
  }
  int port() const { return port_; }

 private:
  ChildProcess child_;
  int port_ = 0;
};

TEST(ServeOnPostgres, AnswersUnavailableWhileTheDatabaseRestartsThenServesAgain) {
  testing::PostgresServer postgres;
  std::string db = postgres.new_database();
  TemporaryFolder data;
  ASSERT_FALSE(data.path.empty());
  // Declared after the database and the folder, so it is destroyed before them: the server stops
  // while both still exist.
  Serve serve(data.path, db);
  ASSERT_GT(serve.port(), 0) << "slotladder serve did not say where it listens";
  // A separate process makes the token in the same folder and database the running server uses.
  // Its trailing line feed must go before the token can stand in a header.
  std::string token = slotladder({"admin", "token", "--data", data.path, "--db", db, "--role", "worker", "--name", "w"});
  while (!token.empty() && token.back() == '\n') token.pop_back();

  httplib::Client client("127.0.0.1", serve.port());
  client.set_read_timeout(std::chrono::seconds(60));
  httplib::Headers worker{{"Authorization", "Bearer " + token}};
  // A read and a write (a lease, which also expires old leases).
  auto leaderboard = [&] { return client.Get("/api/leaderboard"); };
  auto lease = [&] { return client.Post("/api/lease", worker, R"({"worker": "w"})", "application/json"); };

  auto health = client.Get("/api/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(Json::parse(health->body)["db"], "postgresql");
  // A failed ASSERT in this lambda leaves only the lambda, so the test goes on to the next
  // request.
  auto expect_served = [](const httplib::Result& response, const char* what) {
    ASSERT_TRUE(response) << what << ": no answer";
    EXPECT_EQ(response->status, 200) << what << ": " << response->body;
  };
  expect_served(leaderboard(), "leaderboard");
  expect_served(lease(), "lease");

  postgres.stop();
  auto expect_unavailable = [](const httplib::Result& response, const char* what) {
    ASSERT_TRUE(response) << what << ": no answer";
    EXPECT_EQ(response->status, 503) << what << ": " << response->body;
    EXPECT_TRUE(response->has_header("Retry-After")) << what;
    // The default of 0 makes a missing retry_after fail this check as well.
    EXPECT_GT(Json::parse(response->body).value("retry_after", 0), 0) << what << ": " << response->body;
  };
  expect_unavailable(leaderboard(), "leaderboard");
  expect_unavailable(lease(), "lease");

  postgres.start();
  // One request each, without a retry: the first call after the restart must already succeed.
  expect_served(leaderboard(), "leaderboard after the restart");
  expect_served(lease(), "lease after the restart");
}

}  // namespace
}  // namespace slotladder
