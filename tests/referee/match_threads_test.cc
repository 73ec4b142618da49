// Distinct games share no mutable state: the same scripted matches played one
// after another and in several threads at once give identical results, logs
// and boards; and matches between real player programs, played in threads,
// leave neither descriptors nor memory behind. Built with the tsan preset,
// ThreadSanitizer watches the threaded runs for any access two games share.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "channel/os.h"
#include "channel/player_process.h"
#include "referee/match.h"
#include "referee/player_io.h"
#include "rules/printed.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator replaces the C library's, whose figures then say
// nothing; their runtime counts instead (declared here: GCC installs no
// header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#define SLOTDUEL_SANITIZED_HEAP 1
#endif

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

// One match between two example programs, winner against idle: a few
// hundred turns, over at once. Its streams go with it; its players, who then
// see their input end, are waited for.
MatchResult play_real_match() {
  static const std::string examples = SLOTDUEL_EXAMPLES_DIR;
  Settings settings;
  settings.silent = true;
  OutStream log{};  // silent: nothing reaches it
  MatchResult result;
  int pids[2];
  {
    StreamSet streams;
    PlayerLink player0 = open_process(streams, examples + "/winner 0");
    PlayerLink player1 = open_process(streams, examples + "/idle 1");
    pids[0] = player0.pid;
    pids[1] = player1.pid;
    Game game;
    MatchObserver nobody;
    result = run_match(game, settings, log, player_io(player0, settings, log), player_io(player1, settings, log),
                       nobody);
  }
  for (int pid : pids) ::waitpid(pid, nullptr, 0);
  return result;
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The bytes allocated and not yet freed, in every thread.
std::size_t heap_in_use() {
#ifdef SLOTDUEL_SANITIZED_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// `count` real matches in each of two threads; every one must end with
// winner's win.
void play_in_two_threads(int count) {
  std::vector<std::thread> running;
  int won[2] = {0, 0};
  for (int t = 0; t < 2; ++t)
    running.emplace_back([count, &won, t] {
      for (int n = 0; n < count; ++n) {
        MatchResult result = play_real_match();
        won[t] += result.winner == 0 && result.end == MatchEnd::no_live_slot;
      }
    });
  for (std::thread& thread : running) thread.join();
  EXPECT_EQ(won[0], count);
  EXPECT_EQ(won[1], count);
}

TEST(MatchThreads, RealMatchesInThreadsLeaveNothingBehind) {
  // As any program that plays matches in threads: the broken-pipe signal is
  // taken over once, before the first, so that no write's scope switches it
  // for another thread's write.
  os::take_over_broken_pipe();
  constexpr int first = 3, total = 200;
  play_in_two_threads(first);
  std::size_t descriptors = open_descriptors();
  std::size_t heap = heap_in_use();
  play_in_two_threads(total - first);
  EXPECT_EQ(open_descriptors(), descriptors);
  // A match's four streams alone hold 16 KiB: kept, the 394 later matches
  // would hold 6 MiB more.
  EXPECT_LT(heap_in_use(), heap + 256 * 1024) << "before: " << heap;
}

}  // namespace
}  // namespace slotduel
