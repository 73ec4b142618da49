#include "arena/store/run_json.h"

#include "arena/base/arena_failure.h"

namespace slotarena {

namespace {

template <class T>
std::optional<T> optional_from(const Json& j, const char* key) {
  if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
  return j.at(key).get<T>();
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
  s.cpu_seconds = optional_from<double>(j, "cpu");
  s.move_wall_max = optional_from<double>(j, "move_wall_max");
  s.move_wall_mean = optional_from<double>(j, "move_wall_mean");
  s.move_cpu_max = optional_from<double>(j, "move_cpu_max");
  s.move_cpu_mean = optional_from<double>(j, "move_cpu_mean");
  s.failure = optional_from<std::string>(j, "failure");
  s.signal = optional_from<int>(j, "signal");
  s.limit = optional_from<std::string>(j, "limit");
  s.stderr_file = optional_from<std::string>(j, "stderr");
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

SprtParams sprt_from_json(const Json& j) {
  SprtParams p;
  p.elo0 = j.at("elo0").get<double>();
  p.elo1 = j.at("elo1").get<double>();
  p.alpha = j.at("alpha").get<double>();
  p.beta = j.at("beta").get<double>();
  p.model = j.at("model").get<std::string>() == "logistic" ? SprtModel::logistic : SprtModel::normalized;
  return p;
}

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
    p.pairs = j.at("pairs").get<std::int64_t>();
    p.gauntlet = optional_from<std::string>(j, "gauntlet");
    p.seed = j.at("seed").get<std::uint64_t>();
    if (j.contains("sprt") && !j.at("sprt").is_null()) p.sprt = sprt_from_json(j.at("sprt"));
    return p;
  } catch (const Json::exception& e) {
    throw run_files_error(std::string("malformed plan: ") + e.what());
  }
}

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
  r.game = j.at("game").get<std::int64_t>();
  r.pair = j.at("pair").get<std::int64_t>();
  r.seed = j.at("seed").get<std::uint32_t>();
  r.status = j.at("status").get<int>();
  r.verdict = j.at("verdict").get<std::string>();
  if (!j.at("slots").is_null()) r.slots = std::array<int, 2>{j.at("slots")[0].get<int>(), j.at("slots")[1].get<int>()};
  r.turns = optional_from<int>(j, "turns");
  r.wall_seconds = j.at("wall").get<double>();
  r.seats[0] = seat_from_json(j.at("players")[0]);
  r.seats[1] = seat_from_json(j.at("players")[1]);
  r.moves_hash = optional_from<std::string>(j, "moves_hash");
  r.host = j.value("host", "");
  r.start = j.value("start", "");
  r.end = j.value("end", "");
  return r;
}

}  // namespace slotarena
