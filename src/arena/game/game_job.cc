/*
 * Writes a GameJob as JSON and reads it back, so that a job can travel as one command-line
 * argument to the process that plays the game. Writer and reader must agree on every key, so a new
 * field needs a line in both. Some keys may be absent when reading and then take a default; the
 * others throw.
 */
#include "arena/game/game_job.h"

namespace slotarena {

namespace {

// Null stands for no sandbox; the limits, bwrap and private paths of a job with the sandbox off
// are then not passed on.
Json sandbox_json(const GameJob& job) {
  if (!job.sandbox.enabled) return nullptr;
  const auto& l = job.sandbox.limits;
  return {{"memory", l.memory_bytes},       {"processes", l.processes},
          {"cpu", l.cpu_seconds},           {"file_size", l.file_bytes},
          {"cores", l.cores},
          {"read_only", job.sandbox.read_only}, {"bwrap", job.bwrap},
          {"private", job.private_paths},        {"env", job.sandbox.passed_environment}};
}

// A missing key and null both leave the job's sandbox fields at their defaults.
void sandbox_from_json(const Json& j, GameJob& job) {
  if (!j.contains("sandbox") || j.at("sandbox").is_null()) return;
  const auto& s = j.at("sandbox");
  job.sandbox.enabled = true;
  auto& l = job.sandbox.limits;
  l.memory_bytes = json_integer<std::uint64_t>(s, "memory");
  l.processes = json_integer<std::int64_t>(s, "processes", 0);
  l.cpu_seconds = json_integer<std::int64_t>(s, "cpu", 0);
  l.file_bytes = json_integer<std::uint64_t>(s, "file_size");
  l.cores = json_number(s, "cores", 0, 1e6);
  job.sandbox.read_only = s.at("read_only").get<std::vector<std::string>>();
  job.bwrap = s.at("bwrap").get<std::string>();
  job.private_paths = s.at("private").get<std::vector<std::string>>();
  // Unlike the lists above, env may be absent and is then empty.
  job.sandbox.passed_environment = s.value("env", std::vector<std::string>{});
}

}  // namespace

Json job_json(const GameJob& job) {
  return {{"game", job.spec.game},
          {"pair", job.spec.pair},
          {"seed", job.spec.seed},
          {"seats", Json::array({player_json(job.seats[0]), player_json(job.seats[1])})},
          {"run_dir", job.run_dir},
          {"stderr_cap", job.stderr_cap},
          {"replays", replay_policy_name(job.replays)},
          {"sandbox", sandbox_json(job)},
          {"core", job.core ? Json(*job.core) : Json(nullptr)},
          {"check", job.check}};
}

GameJob job_from_json(const Json& j) {
  GameJob job;
  job.spec.game = json_integer<std::int64_t>(j, "game", 0);
  job.spec.pair = json_integer<std::int64_t>(j, "pair", 0);
  job.spec.seed = json_integer<std::uint32_t>(j, "seed");
  job.seats[0] = player_from_json(j.at("seats")[0]);
  job.seats[1] = player_from_json(j.at("seats")[1]);
  job.run_dir = j.at("run_dir").get<std::string>();
  job.stderr_cap = json_integer<std::int64_t>(j, "stderr_cap", 0);
  // A missing or unknown policy name falls back to failed instead of stopping the game.
  job.replays = parse_replay_policy(j.value("replays", "failed")).value_or(ReplayPolicy::failed);
  sandbox_from_json(j, job);
  job.core = optional_integer<int>(j, "core", 0);
  job.check = j.value("check", false);
  return job;
}

}  // namespace slotarena
