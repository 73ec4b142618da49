// The commands that read rather than run: report, stats, reproduce, and the
// players file of a tournament.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "arena/base/arena_failure.h"
#include "arena/cli/commands.h"
#include "arena/game/play_game.h"
#include "arena/host/system.h"
#include "arena/report/report.h"
#include "arena/sandbox/shell_words.h"
#include "arena/store/run_folder.h"

namespace slotarena {

namespace {

// Turns an absent plan into a usage error, so callers can use the result without a test of their
// own.
PlanParams stored_plan(const std::string& dir) {
  auto plan = read_arena_file(dir);
  if (!plan) throw usage_error(dir + " holds no run (no arena.json)");
  return *plan;
}

}  // namespace

std::vector<Player> load_players(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw usage_error("cannot read " + path);
  Json j;
  // Only the parse is guarded: the shape of the entries is checked by hand below, with a message
  // that shows the expected form.
  try {
    j = Json::parse(in);
  } catch (const Json::exception& e) {
    throw usage_error(path + " is not JSON: " + e.what());
  }
  if (!j.is_array()) throw usage_error(path + " must hold an array of players");
  std::vector<Player> players;
  auto here = std::filesystem::path(host::current_directory());
  for (const auto& entry : j) {
    // The order matters: `entry` is const, and operator[] on a const object needs the key to
    // exist, so contains() has to come before each lookup.
    if (!entry.is_object() || !entry.contains("name") || !entry.contains("cmd") || !entry["name"].is_string() ||
        !entry["cmd"].is_string() || (entry.contains("dir") && !entry["dir"].is_string()))
      throw usage_error(path + ": each player is {\"name\": TEXT, \"cmd\": TEXT, \"dir\": TEXT (optional)}");
    // A relative dir is taken from the current directory, not from the folder of the players file;
    // an absolute one replaces `here` altogether. From /home/u, "../bots" becomes /home/bots.
    auto dir = here / entry.value("dir", std::string("."));
    players.push_back({entry["name"], entry["cmd"], dir.lexically_normal().string()});
  }
  return players;
}

// Builds the report anew from the recorded results on each call and does not read a stored one.
int report_command(const std::string& dir, bool json) {
  auto plan = stored_plan(dir);
  auto report = build_report(plan, load_results(dir, game_count(plan)).records);
  if (json)
    std::puts(report.dump(2).c_str());
  else
    std::fputs(report_text(report).c_str(), stdout);
  return 0;
}

// Needs wdl or penta to be set, as penta is dereferenced whenever wdl is absent. With both, wdl is
// used for the summary and for the SPRT alike.
int stats_command(const StatsInput& input) {
  auto summary = input.wdl ? trinomial(*input.wdl) : pentanomial(*input.penta);
  Json j = summary_json(summary);
  if (input.sprt) {
    auto r = input.wdl ? sprt(*input.wdl, *input.sprt) : sprt(*input.penta, *input.sprt);
    auto test = sprt_result_json(*input.sprt, r);
    // Puts the test's keys beside the summary's in one flat object; a key present in both takes
    // the test's value.
    for (auto& [key, value] : test.items()) j[key] = value;
  }
  if (input.json) {
    std::puts(j.dump().c_str());
    return 0;
  }
  for (auto& [key, value] : j.items()) std::printf("%-10s %s\n", key.c_str(), value.dump().c_str());
  return 0;
}

// Prints a shell command that replays the game and does not run it.
int reproduce_command(const std::string& dir, std::int64_t game) {
  auto plan = stored_plan(dir);
  if (game < 0 || game >= game_count(plan))
    throw usage_error("the plan has games 0 to " + std::to_string(game_count(plan) - 1));
  auto spec = game_at(plan, game);
  const auto& a = plan.players[static_cast<std::size_t>(spec.seat0)];
  const auto& b = plan.players[static_cast<std::size_t>(spec.seat1)];
  // Each player command is quoted as a whole because match takes it as a single argument, spaces
  // and inner quotes included. The seed is given both in the environment and through with_seed.
  std::printf("SLOTARENA_SEED=%u %s match %s %s\n", spec.seed, shell_quote(slotduel_path()).c_str(),
              shell_quote(player_command(with_seed(a.cmd, spec.seed), a.dir)).c_str(),
              shell_quote(player_command(with_seed(b.cmd, spec.seed), b.dir)).c_str());
  return 0;
}

}  // namespace slotarena
