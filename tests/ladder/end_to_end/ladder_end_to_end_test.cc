// The whole ladder at work: the real `slotladder serve` with 2 local workers
// plays 200 rated matches between three bots submitted over HTTP; its
// ratings order them as a `slotarena tournament` of the same players does,
// and `slotladder admin recompute` rebuilds exactly the live numbers from the
// match log. The bots end their games fast and are clearly ordered: winner
// beats idle in a few hundred turns, and quitter, which leaves after its
// first move (enough for its check game), loses to both at once.
#include <httplib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "arena/store/run_json.h"
#include "server/ladder_process.h"

namespace slotladder::testing {
namespace {

using slotarena::Json;

constexpr int kMatches = 200;

struct Bot {
  std::string name, cmd, dir, file;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bots, each a single file in a folder the sandbox's user may enter.
std::vector<Bot> bots(const std::string& folder) {
  std::string quitter = folder + "/quitter";
  ::mkdir(quitter.c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  std::ofstream(quitter + "/quitter") << "#!/bin/sh\nprintf '1\\nI\\n0\\n'\n";
  ::chmod((quitter + "/quitter").c_str(), 0755);
  return {{"winner", "./winner", SLOTLADDER_PLAYERS_DIR, "winner"},
          {"idle", "./idle", SLOTLADDER_PLAYERS_DIR, "idle"},
          {"quitter", "./quitter", quitter, "quitter"}};
}

// The players' names as `slotarena tournament` ranks them.
std::vector<std::string> tournament_order(const std::vector<Bot>& players, const std::string& folder) {
  Json list = Json::array();
  for (const auto& p : players) list.push_back({{"name", p.name}, {"cmd", p.cmd}, {"dir", p.dir}});
  std::ofstream(folder + "/players.json") << list.dump();
  std::string command = std::string(SLOTLADDER_GAME_PROGRAM) + " tournament --pairs 4 -j 2 --seed 7 --out '" + folder +
                        "/run' '" + folder + "/players.json' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::vector<std::string> order;
  Json report = Json::parse(read_file(folder + "/run/report.json"));
  for (const auto& p : report.at("players"))
    order.push_back(p.at("name").get<std::string>());
  return order;
}

TEST(LadderEndToEnd, TwoLocalWorkersPlayRatedMatchesThatRecomputeAndTheArenaAgreeWith) {
  std::string data = fresh_folder("e2e");
  std::string folder = fresh_folder("e2e-bots");
  auto players = bots(folder);
  std::string author = make_token(data, "author", "house");
  std::map<std::string, std::string> version_of;  // bot name -> version
  std::map<std::string, Json> live;               // version -> its numbers as served
  {
    LadderProcess ladder(data, {"--workers", "2"});
    httplib::Client client("127.0.0.1", ladder.port());
    client.set_read_timeout(30, 0);
    httplib::Headers auth{{"Authorization", "Bearer " + author}};
    for (const auto& p : players) {
      httplib::MultipartFormDataItems form{{"bot", p.name, "", ""},
                                           {"cmd", p.cmd, "", ""},
                                           {"file", read_file(p.dir + "/" + p.file), p.file, "application/octet-stream"}};
      auto r = client.Post("/api/versions", auth, form);
      ASSERT_TRUE(r);
      ASSERT_EQ(r->status, 201) << r->body;
      version_of[p.name] = Json::parse(r->body).at("version").get<std::string>();
    }

    // Every rated match adds two games to each of its two versions.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::int64_t matches = 0;
    while (matches < kMatches && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      auto r = client.Get("/api/leaderboard");
      ASSERT_TRUE(r);
      std::int64_t games = 0;
      Json board = Json::parse(r->body);  // named: a range-for over a temporary's member would dangle
      for (const auto& v : board.at("versions")) games += v.at("games").get<std::int64_t>();
      matches = games / 4;
    }
    ASSERT_GE(matches, kMatches) << "the local workers played too few matches in time";
    EXPECT_EQ(ladder.stop(), 0);
  }

  // The stored numbers, read by a server with no workers once the playing
  // one has stopped, so that none change while they are compared.
  std::vector<std::pair<double, std::string>> by_rating;
  {
    LadderProcess ladder(data, {"--workers", "0"});
    httplib::Client client("127.0.0.1", ladder.port());
    for (const auto& [bot, version] : version_of) {
      auto r = client.Get(("/api/versions/" + version).c_str());
      ASSERT_TRUE(r);
      live[version] = Json::parse(r->body);
      EXPECT_EQ(live[version].at("state"), "active") << bot;
      by_rating.emplace_back(-live[version].at("rating").get<double>(), bot);
    }
    EXPECT_EQ(ladder.stop(), 0);
  }
  std::sort(by_rating.begin(), by_rating.end());
  std::vector<std::string> ladder_order;
  for (const auto& [minus_rating, bot] : by_rating) ladder_order.push_back(bot);
  EXPECT_EQ(ladder_order, tournament_order(players, folder));
  EXPECT_EQ(ladder_order, (std::vector<std::string>{"winner", "idle", "quitter"}));

  // admin recompute: "VERSION rating R rd RD volatility V games N" per line.
  int status = -1;
  std::istringstream lines(run_ladder({"admin", "recompute", "--data", data}, &status));
  EXPECT_EQ(status, 0);
  std::size_t seen = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string version, rating_word, rd_word, volatility_word, games_word;
    double rating = 0, rd = 0, volatility = 0;
    std::int64_t games = 0;
    words >> version >> rating_word >> rating >> rd_word >> rd >> volatility_word >> volatility >> games_word >> games;
    if (!live.count(version)) continue;
    ++seen;
    const Json& v = live[version];
    EXPECT_EQ(rating, v.at("rating").get<double>()) << line;
    EXPECT_EQ(rd, v.at("rd").get<double>()) << line;
    EXPECT_EQ(volatility, v.at("volatility").get<double>()) << line;
    EXPECT_EQ(games, v.at("games").get<std::int64_t>()) << line;
  }
  EXPECT_EQ(seen, live.size());
  std::filesystem::remove_all(data);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace slotladder::testing
