/*
 * Converts plans, SPRT parameters, players and game records to JSON and back. Writer and reader of
 * a type share their keys, so a key renamed in one must be renamed in the other. Malformed input
 * shows as a Json exception: plan_from_json turns it into a run_files failure, while
 * record_from_json lets it through to its caller, which knows the file and line. Absent optional
 * values are written as null.
 */
#include "arena/store/run_json.h"

#include "arena/base/arena_failure.h"
#include "arena/store/game_files.h"

namespace slotarena {

namespace {

// Elo differences beyond this mean nothing.
constexpr double kMaxElo = 10000;
// Slots and turns: far above any game's.
constexpr int kMaxCount = 1'000'000'000;
// Times in seconds: a run longer than some thirty years is no record.
constexpr double kMaxSeconds = 1e9;

// A missing key and a null both mean no value, but a value of another type still throws from get.
std::optional<std::string> optional_text(const Json& j, const char* key) {
  if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
  return j.at(key).get<std::string>();
}

Json seat_json(const SeatRecord& s) {
  return {{"name", s.name},
          {"cpu", optional_json(s.cpu_seconds)},
          {"move_wall_max", optional_json(s.move_wall_max)},
          {"move_wall_mean", optional_json(s.move_wall_mean)},
          {"move_cpu_max", optional_json(s.move_cpu_max)},
          {"move_cpu_mean", optional_json(s.move_cpu_mean)},
          {"failure", optional_json(s.failure)},
          {"signal", optional_json(s.signal)},
          {"limit", optional_json(s.limit)},
          {"stderr", optional_json(s.stderr_file)}};
}

SeatRecord seat_from_json(const Json& j) {
  SeatRecord s;
  s.name = j.at("name").get<std::string>();
  s.cpu_seconds = optional_number(j, "cpu", 0, kMaxSeconds);
  s.move_wall_max = optional_number(j, "move_wall_max", 0, kMaxSeconds);
  s.move_wall_mean = optional_number(j, "move_wall_mean", 0, kMaxSeconds);
  s.move_cpu_max = optional_number(j, "move_cpu_max", 0, kMaxSeconds);
  s.move_cpu_mean = optional_number(j, "move_cpu_mean", 0, kMaxSeconds);
  s.failure = optional_text(j, "failure");
  s.signal = optional_integer<int>(j, "signal", 1, 255);
  s.limit = optional_text(j, "limit");
  s.stderr_file = optional_text(j, "stderr");
  // The name comes from the file and copy_stderr_files later goes by it, so it must stay directly
  // inside stderr/. Throwing a Json exception lets read_results_text report it with path and line,
  // like any other malformed field.
  if (s.stderr_file && !is_file_directly_in(*s.stderr_file, "stderr"))
    throw Json::out_of_range::create(406, "\"stderr\" is " + j.at("stderr").dump() + ", not a file name inside stderr/",
                                     &j);
  return s;
}

}  // namespace

Json player_json(const Player& p) { return {{"name", p.name}, {"cmd", p.cmd}, {"dir", p.dir}}; }

Player player_from_json(const Json& j) {
  return {j.at("name").get<std::string>(), j.at("cmd").get<std::string>(), j.at("dir").get<std::string>()};
}

Json sprt_json(const SprtParams& p) {
  return {{"elo0", p.elo0},
          {"elo1", p.elo1},
          {"alpha", p.alpha},
          {"beta", p.beta},
          {"model", p.model == SprtModel::logistic ? "logistic" : "normalized"}};
}

// Each number is checked on its own here; plan_from_json then has sprt_params_valid judge them
// together.
SprtParams sprt_from_json(const Json& j) {
  SprtParams p;
  p.elo0 = json_number(j, "elo0", -kMaxElo, kMaxElo);
  p.elo1 = json_number(j, "elo1", -kMaxElo, kMaxElo);
  p.alpha = json_number(j, "alpha", 0, 1);
  p.beta = json_number(j, "beta", 0, 1);
  p.model = j.at("model").get<std::string>() == "logistic" ? SprtModel::logistic : SprtModel::normalized;
  return p;
}

// plan_hash digests this object's dump and check_same_plan compares it key by key, so a key added
// here changes the hash of every plan. A plan without gauntlet or SPRT writes null rather than
// leaving the key out, which keeps the key set the same for all plans.
Json plan_json(const PlanParams& p) {
  Json players = Json::array();
  for (const auto& player : p.players) players.push_back(player_json(player));
  return {{"kind", p.kind == RunKind::duel ? "duel" : "tournament"},
          {"players", players},
          {"pairs", p.pairs},
          {"gauntlet", optional_json(p.gauntlet)},
          {"seed", p.seed},
          {"sprt", p.sprt ? sprt_json(*p.sprt) : Json(nullptr)}};
}

PlanParams plan_from_json(const Json& j) {
  try {
    PlanParams p;
    p.kind = j.at("kind").get<std::string>() == "duel" ? RunKind::duel : RunKind::tournament;
    for (const auto& player : j.at("players")) p.players.push_back(player_from_json(player));
    p.pairs = json_integer<std::int64_t>(j, "pairs", 1, kMaxPairs);
    p.gauntlet = optional_text(j, "gauntlet");
    p.seed = json_integer<std::uint64_t>(j, "seed");
    if (j.contains("sprt") && !j.at("sprt").is_null()) {
      p.sprt = sprt_from_json(j.at("sprt"));
      if (!sprt_params_valid(*p.sprt)) throw run_files_error("malformed plan: the SPRT's parameters are out of range");
    }
    // The same check that settle_plan makes of a command's plan; here its failure is rethrown as
    // run_files, because the bad plan was read from storage.
    check_plan(p);
    return p;
  } catch (const Json::exception& e) {
    throw run_files_error("malformed plan: " + json_error_text(e));
  } catch (const ArenaFailure& f) {
    throw run_files_error("malformed plan: " + f.text);
  }
}

// The seats' names appear twice, as "seat0" and "seat1" and inside "players"; record_from_json
// takes them from "players".
Json record_json(const GameRecord& r) {
  Json slots = r.slots ? Json::array({(*r.slots)[0], (*r.slots)[1]}) : Json(nullptr);
  return {{"game", r.game},
          {"pair", r.pair},
          {"seat0", r.seats[0].name},
          {"seat1", r.seats[1].name},
          {"seed", r.seed},
          {"status", r.status},
          {"verdict", r.verdict},
          {"slots", slots},
          {"turns", optional_json(r.turns)},
          {"wall", r.wall_seconds},
          {"players", Json::array({seat_json(r.seats[0]), seat_json(r.seats[1])})},
          {"moves_hash", optional_json(r.moves_hash)},
          {"host", r.host},
          {"start", r.start},
          {"end", r.end}};
}

GameRecord record_from_json(const Json& j) {
  GameRecord r;
  r.game = json_integer<std::int64_t>(j, "game", 0);
  r.pair = json_integer<std::int64_t>(j, "pair", 0);
  r.seed = json_integer<std::uint32_t>(j, "seed");
  r.status = json_integer<int>(j, "status", 0, 255);
  r.verdict = j.at("verdict").get<std::string>();
  // The key itself is required, since at throws when it is missing; only its value may be null.
  if (!j.at("slots").is_null()) {
    const auto& slots = j.at("slots");
    // Indexing a const array past its end is undefined, so the type and size are settled before
    // either element is touched.
    if (!slots.is_array() || slots.size() != 2)
      throw Json::type_error::create(302, "\"slots\" must be two numbers or null", &slots);
    r.slots = std::array<int, 2>{json_integer_value<int>(slots[0], "a slot count", 0, kMaxCount),
                                 json_integer_value<int>(slots[1], "a slot count", 0, kMaxCount)};
  }
  r.turns = optional_integer<int>(j, "turns", 0, kMaxCount);
  r.wall_seconds = json_number(j, "wall", 0, kMaxSeconds);
  const auto& players = j.at("players");
  if (!players.is_array() || players.size() != 2)
    throw Json::type_error::create(302, "\"players\" must be the two seats", &players);
  r.seats[0] = seat_from_json(players[0]);
  r.seats[1] = seat_from_json(players[1]);
  r.moves_hash = optional_text(j, "moves_hash");
  // A missing key gives an empty string here, but one holding something other than a string
  // throws.
  r.host = j.value("host", "");
  r.start = j.value("start", "");
  r.end = j.value("end", "");
  return r;
}

}  // namespace slotarena
