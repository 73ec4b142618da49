/*
 * Reads the server's lease answer into a Lease and writes a MatchReport as the JSON the server
 * gets. Reading checks kinds, ranges and the number of versions up front, so play_match can rely
 * on them. Both directions work on values in memory and keep no state.
 */
#include "ladder/worker/lease.h"

#include <limits>

#include "ladder/versions/sha256.h"

namespace slotladder {
inline namespace worker_wire {

std::optional<Lease> lease_from_json(const Json& j, double* retry_after) {
  if (!j.is_object()) throw Json::type_error::create(302, "a lease answer must be an object", &j);
  // No match is a normal answer and not an error. When the answer gives no wait, 1 second is used.
  if (!j.contains("match") || j.at("match").is_null()) {
    if (retry_after) *retry_after = slotarena::optional_number(j, "retry_after", 0, 3600).value_or(1);
    return std::nullopt;
  }
  Lease lease;
  lease.match = slotarena::json_integer<std::int64_t>(j, "match", 1);
  lease.token = j.at("lease").get<std::string>();
  lease.deadline = slotarena::json_number(j, "deadline", 0, 1e12);
  lease.lease_seconds = slotarena::optional_number(j, "lease_seconds", 0.01, 86400).value_or(120);
  lease.kind = j.at("kind").get<std::string>();
  if (lease.kind != "validation" && lease.kind != "rated" && lease.kind != "finals")
    throw Json::other_error::create(501, "unknown match kind " + lease.kind, &j);
  // Read as 64 bits and held to the 32-bit range first, so the cast cannot cut a larger seed down
  // to a different one.
  lease.seed = static_cast<std::uint32_t>(
      slotarena::json_integer<std::int64_t>(j, "seed", 0, std::numeric_limits<std::uint32_t>::max()));
  const auto& versions = j.at("versions");
  if (!versions.is_array() || versions.empty() || versions.size() > 2)
    throw Json::other_error::create(501, "a lease names one or two versions", &j);
  for (const auto& v : versions) {
    LeasedVersion version{v.at("version").get<std::string>(), v.value("bot", std::string()),
                          v.at("cmd").get<std::string>()};
    if (!is_sha256_hex(version.version))
      throw Json::other_error::create(501, "a version is named by its SHA-256 in lowercase hex", &j);
    lease.versions.push_back(std::move(version));
  }
  // play_match takes players[0] and players[1] for these kinds, so a single version has to be
  // refused here.
  if (lease.kind != "validation" && lease.versions.size() != 2)
    throw Json::other_error::create(501, "a " + lease.kind + " match names two versions", &j);
  return lease;
}

Json report_json(const MatchReport& report) {
  Json j;
  j["match"] = report.match;
  j["lease"] = report.lease;
  j["outcome"] = report.played ? "played" : "worker_failure";
  j["games"] = Json::array();
  for (const auto& g : report.games) j["games"].push_back(g);
  if (!report.stderr_tail.empty()) j["stderr"] = report.stderr_tail;
  // The field is left out when no seat has text. Otherwise each entry in the report gets a pair,
  // nulls included, so positions still match the games: [[null,null],[null,"text"]] is seat 1 of
  // the second game.
  bool any_stderr = false;
  for (const auto& game : report.seat_stderr) any_stderr = any_stderr || game[0] || game[1];
  if (any_stderr) {
    j["seat_stderr"] = Json::array();
    auto text = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
    for (const auto& game : report.seat_stderr) j["seat_stderr"].push_back(Json::array({text(game[0]), text(game[1])}));
  }
  if (!report.played) j["error"] = report.error;
  return j;
}

}  // namespace worker_wire
}  // namespace slotladder
