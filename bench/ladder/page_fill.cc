// Fills a ladder's data folder for the page bench, through the store as the
// server would (submission, validation, rated results), without playing:
//   slotladder_page_fill DIR [VERSIONS [GAMES]]
// VERSIONS versions (default 1000, of VERSIONS / 4 bots by 50 authors) and
// GAMES rated games (default 100,000: two per match), results a second
// apart, outcomes drawn from the versions' hidden strengths with a few
// crashes and time-outs. Prints the busiest bot's name on its last line.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "arena/store/game_record.h"
#include "ladder/db/database.h"
#include "ladder/store/ladder_store.h"
#include "ladder/versions/sha256.h"

using namespace slotladder;

namespace {

slotarena::GameRecord record(int status, const char* failure0 = nullptr, const char* failure1 = nullptr) {
  slotarena::GameRecord r;
  r.status = status;
  r.verdict = status == 1 ? "draw" : status <= 4 ? "player 0 wins" : "player 1 wins";
  if (failure0) r.seats[0].failure = failure0;
  if (failure1) r.seats[1].failure = failure1;
  r.host = "bench";
  r.start = "2026-01-01T00:00:00Z";
  r.end = "2026-01-01T00:00:01Z";
  return r;
}

// "prefix" followed by n (appended: GCC 12 warns falsely on "text" + string).
std::string named(std::string prefix, std::size_t n) {
  prefix += std::to_string(n);
  return prefix;
}

// One game's record between strengths sa (seat 0) and sb (seat 1).
slotarena::GameRecord play(double sa, double sb, std::mt19937_64& random) {
  std::uniform_real_distribution<double> u(0, 1);
  double p0 = 1 / (1 + std::pow(10.0, (sb - sa) / 400));
  double x = u(random);
  if (x < 0.01) return record(7, "crash");      // seat 0 crashes: seat 1 wins
  if (x < 0.015) return record(4, nullptr, "timeout");
  if (x < 0.1) return record(1);
  return u(random) < p0 ? record(2) : record(5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: slotladder_page_fill DIR [VERSIONS [GAMES]]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const int versions = argc > 2 ? std::stoi(argv[2]) : 1000;
  const long games = argc > 3 ? std::stol(argv[3]) : 100000;
  std::filesystem::create_directories(dir);
  auto db = open_database(dir + "/ladder.db");
  StoreConfig config;
  config.seed = 1;
  config.refit_every = 0;
  LadderStore store(*db, config);
  std::mt19937_64 random(7);
  std::normal_distribution<double> strength(1500, 250);
  double now = 1.7e9;
  std::vector<std::string> shas;
  std::vector<double> strengths;
  const int bots = std::max(1, versions / 4);
  for (int i = 0; i < versions; ++i) {
    VersionUpload upload;
    upload.sha = sha256_hex(named("version ", static_cast<std::size_t>(i)));
    upload.bot = named("bot-", static_cast<std::size_t>(i % bots));
    upload.author = named("author-", static_cast<std::size_t>(i % bots % 50));
    upload.cmd = "./bot";
    upload.file_name = "bot";
    upload.kind = "file";
    store.submit_version(upload, now);
    auto lease = store.lease("bench", now);
    store.submit_result({lease->match, lease->token, Outcome::played, {record(0)}, "", ""}, now);
    shas.push_back(upload.sha);
    strengths.push_back(strength(random));
    now += 1;
  }
  // Rated matches straight into the queue, leased and reported one by one:
  // the live rating path, so that recompute and the history agree with it.
  std::uniform_int_distribution<std::size_t> pick(0, shas.size() - 1);
  std::map<std::string, long> played;
  for (long m = 0; m < games / 2; ++m) {
    std::size_t a = pick(random), b = pick(random);
    if (a == b) b = (b + 1) % shas.size();
    db->query("INSERT INTO matches(kind, seat_a, seat_b, seed, state, created) VALUES ('rated', $1, $2, 1, 'queued', $3)",
              {shas[a], shas[b], now});
    auto lease = store.lease("bench", now);
    store.submit_result({lease->match, lease->token, Outcome::played,
                         {play(strengths[a], strengths[b], random), play(strengths[b], strengths[a], random)}, "", ""},
                        now);
    played[named("bot-", a % static_cast<std::size_t>(bots))] += 2;
    played[named("bot-", b % static_cast<std::size_t>(bots))] += 2;
    now += 1;
    if (m % 5000 == 0) std::fprintf(stderr, "%ld matches\n", m);
  }
  store.refit();
  std::string busiest;
  long most = -1;
  for (const auto& [bot, n] : played)
    if (n > most) most = n, busiest = bot;
  std::printf("%d versions, %ld games; busiest bot %s with %ld games\n%s\n", versions, games, busiest.c_str(), most,
              busiest.c_str());
  return 0;
}
