// The server's word that a match was queued, which its own workers wait
// for after finding the queue empty: every call that queues one says so
// (a new version's check, a lease given back, a match its worker could not
// play), so that none of them waits out its pause. The server runs in this
// process, over a fresh SQLite ladder; the signal itself is counted.
#include <httplib.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "arena/base/bounded_json.h"
#include "ladder/server/server.h"
#include "ladder/store/ladder_store.h"
#include "ladder/worker/matches_queued.h"
#include "support/test_databases.h"

namespace slotladder {
namespace {

using slotarena::Json;

struct DataFolder {
  std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "ladder-queued-wake-XXXXXX").string();
    if (!::mkdtemp(p.data())) throw std::runtime_error("mkdtemp");
    return p;
  }();
  ~DataFolder() { std::filesystem::remove_all(path); }
};

TEST(QueuedWake, EveryCallThatQueuesAMatchWakesTheLocalWorkers) {
  DataFolder data;
  auto db = testing::fresh_database("sqlite");
  LadderStore store(*db);
  MatchesQueued queued;
  ServerHooks hooks;
  hooks.on_queued = [&queued] { queued.notify(); };
  ServerConfig config;
  config.data_dir = data.path;
  LadderServer server(config, store, std::move(hooks));
  int port = server.bind("127.0.0.1", 0);
  std::thread serving([&server] { server.serve(); });
  struct Stop {
    LadderServer& server;
    std::thread& serving;
    ~Stop() {
      server.stop();
      serving.join();
    }
  } stop{server, serving};

  httplib::Client author("127.0.0.1", port), worker("127.0.0.1", port);
  author.set_bearer_token_auth(store.create_token(Role::author, "alice", 1.7e9));
  worker.set_bearer_token_auth(store.create_token(Role::worker, "fleet", 1.7e9));
  auto lease = [&] {
    auto res = worker.Post("/api/lease", R"({"worker": "w"})", "application/json");
    EXPECT_TRUE(res && res->status == 200);
    return res ? Json::parse(res->body) : Json();
  };
  auto handed_back = [](const Json& l) { return Json{{"match", l.at("match")}, {"lease", l.at("lease")}}.dump(); };

  // The upload queues its check match.
  httplib::MultipartFormDataItems form{
      {"bot", "b", "", ""}, {"cmd", "./b", "", ""}, {"file", "#!/bin/sh\n", "b", ""}};
  auto submitted = author.Post("/api/versions", form);
  ASSERT_TRUE(submitted && submitted->status == 201);
  EXPECT_EQ(queued.count(), 1u) << "a submitted version's check match";

  // Leased, then given back: queued again.
  auto first = lease();
  ASSERT_FALSE(first.at("match").is_null()) << first;
  EXPECT_EQ(queued.count(), 1u) << "a lease queues nothing";
  auto released = worker.Post("/api/release", handed_back(first), "application/json");
  ASSERT_TRUE(released && released->status == 200) << (released ? released->body : "");
  EXPECT_EQ(queued.count(), 2u) << "a lease given back";

  // Leased again and not played by its worker: queued for another.
  auto second = lease();
  ASSERT_EQ(second.at("match"), first.at("match")) << second;
  Json failure{{"match", second.at("match")}, {"lease", second.at("lease")}, {"outcome", "worker_failure"},
               {"games", Json::array()}, {"error", "no bubblewrap here"}};
  auto reported = worker.Post("/api/result", failure.dump(), "application/json");
  ASSERT_TRUE(reported && reported->status == 200) << (reported ? reported->body : "");
  EXPECT_EQ(queued.count(), 3u) << "a match its worker could not play";

  // The same report again queues nothing more.
  reported = worker.Post("/api/result", failure.dump(), "application/json");
  ASSERT_TRUE(reported && reported->status == 200);
  EXPECT_EQ(queued.count(), 3u) << "a result sent twice";
}

}  // namespace
}  // namespace slotladder
