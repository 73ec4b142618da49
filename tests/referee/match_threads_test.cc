// Distinct games share no mutable state: the same scripted matches played one
// after another and in several threads at once give identical results, logs
// and boards. Built with the tsan preset, ThreadSanitizer watches the
// threaded run for any access two games share.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "referee/match.h"
#include "rules/printed.h"

namespace slotduel {
namespace {

// A player that writes random moves from its seed, some in unusual
// notations, on the first 8 slots, and whose output ends after `moves` moves.
LineReader random_player(std::uint64_t seed, int moves) {
  return [rng = std::mt19937_64(seed), lines = std::deque<std::string>(), left = moves](ReadBudget&) mutable {
    if (lines.empty()) {
      if (left-- == 0) throw end_of_file();
      std::string card(card_specs[rng() % card_count].name);
      std::uint64_t slot = rng() % 8;
      std::string number = rng() % 4 == 0 ? "0x" + std::to_string(slot) : std::to_string(slot);
      if (rng() % 2)
        lines = {"1", card, number};
      else
        lines = {"2", number, card};
    }
    std::string line = lines.front();
    lines.pop_front();
    return line;
  };
}

struct Played {
  std::string verdict;
  std::string log;
  std::string sent[2];
  std::string board;  // every slot's vitality and field length
  bool operator==(const Played&) const = default;
};

std::string contents(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  return text;
}

// Game number n: its own seeds, length and settings (odd games log every
// slot listing with printed fields).
Played play(int n) {
  Game game;
  Settings settings;
  settings.silent = n % 2 == 0;
  std::FILE* file = std::tmpfile();
  OutStream log{};
  log.fd = fileno(file);
  Played played;
  int moves = settings.silent ? 2000 + 300 * n : 150 + 20 * n;
  PlayerIo players[2] = {
      {random_player(2 * static_cast<std::uint64_t>(n), moves),
       [&played](std::string_view text) { played.sent[0] += text; }},
      {random_player(2 * static_cast<std::uint64_t>(n) + 1, moves + 1),
       [&played](std::string_view text) { played.sent[1] += text; }},
  };
  MatchObserver nobody;
  MatchResult result = run_match(game, settings, log, players[0], players[1], nobody);
  played.verdict = verdict_line(result);
  played.log = contents(file);
  std::fclose(file);
  for (const auto& player : game.board)
    for (const Slot& s : player)
      played.board += std::to_string(s.vitality) + "," + std::to_string(printed_length(s.field.get())) + " ";
  return played;
}

TEST(MatchThreads, SameGamesInThreadsAsOneAfterAnother) {
  constexpr int games = 8, threads = 4;
  std::vector<Played> alone(games), together(games);
  for (int n = 0; n < games; ++n) alone[static_cast<std::size_t>(n)] = play(n);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&together, t] {
      for (int n = t; n < games; n += threads) together[static_cast<std::size_t>(n)] = play(n);
    });
  for (std::thread& thread : running) thread.join();
  for (int n = 0; n < games; ++n) {
    SCOPED_TRACE(n);
    const Played& a = alone[static_cast<std::size_t>(n)];
    const Played& b = together[static_cast<std::size_t>(n)];
    EXPECT_EQ(a.verdict, b.verdict);
    EXPECT_EQ(a.log.size(), b.log.size());
    EXPECT_TRUE(a == b);
  }
  // The players' output ends first: every game is lost by invalid output.
  EXPECT_NE(alone[1].verdict.find("loses by invalid output"), std::string::npos) << alone[1].verdict;
}

}  // namespace
}  // namespace slotduel
