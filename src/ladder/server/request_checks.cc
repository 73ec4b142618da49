/*
 * Checks the text a request carries and turns it into typed values before a route uses it. The
 * name and command checks return a problem to show, or nothing when the text will do; the token,
 * number and member readers return the value, or nothing when it is malformed. The parse functions
 * for bodies build on these: body_object() must first yield a JSON object, then the members are
 * checked in turn and the first problem ends the parse as a refusal. No state is kept and no store
 * is asked, so a value that passes is well formed but may name nothing that exists.
 */
#include "ladder/server/request_checks.h"

#include <charconv>
#include <set>

namespace slotladder {

namespace {

using slotarena::Json;

// Plain comparisons, so the process's locale has no say in what counts as a letter.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The text in `what` opens the message, so one rule serves bots, people and workers.
std::optional<std::string> name_problem(std::string_view name, const char* what) {
  if (name.empty() || name.size() > 64) return std::string(what) + " must be 1 to 64 characters long";
  for (char c : name)
    if (!is_name_char(c))
      return std::string(what) + " may use only letters, digits, '.', '_' and '-'";
  // Both are made of allowed characters, so the loop above lets them through; as path components
  // they would mean a folder itself or its parent.
  if (name == "." || name == "..") return std::string(what) + " cannot be \".\" or \"..\"";
  return std::nullopt;
}

// A lease token as the store hands it out: short, printable, no spaces.
bool is_lease_token(std::string_view text) {
  if (text.empty() || text.size() > 128) return false;
  // A byte above 0x7f is refused whether char is signed (it is negative, so below the space) or
  // unsigned (it is above '~').
  for (char c : text)
    if (c <= ' ' || c > '~') return false;
  return true;
}

// The body as a JSON object, or why it is not one.
template <class T>
std::optional<Json> body_object(std::string_view body, Checked<T>& refusal) {
  // On failure the reason is written into the caller's own result, which is why each parser
  // returns `out` unchanged when it gets no object.
  auto parsed = slotarena::parse_bounded_json(body, kRequestJsonDepth);
  if (!parsed.value) {
    refusal = Checked<T>::refused("the request body is not JSON: " + parsed.error);
    return std::nullopt;
  }
  // A body such as [1, 2] is valid JSON but has no named members to read.
  if (!parsed.value->is_object()) {
    refusal = Checked<T>::refused("the request body must be a JSON object");
    return std::nullopt;
  }
  return std::move(parsed.value);
}

// A string member, or nothing when it is missing or not a string.
const std::string* string_member(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return nullptr;
  // The pointer leads into j, so it is good only while the parsed body lives; the parsers copy the
  // string into their request before returning.
  return it->get_ptr<const std::string*>();
}

std::optional<std::int64_t> id_member(const Json& j, const char* key) {
  auto it = j.find(key);
  // Only JSON integers count: 7 is taken, while 7.0 and "7" give nothing.
  if (it == j.end() || !it->is_number_integer()) return std::nullopt;
  std::int64_t v = 0;
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    // Compared while still unsigned, so the cast below cannot overflow. Up to 2^53 a double holds
    // every integer exactly, so an id survives a JSON reader that keeps numbers as doubles.
    if (u > (std::uint64_t{1} << 53)) return std::nullopt;
    v = static_cast<std::int64_t>(u);
  } else {
    v = it->get<std::int64_t>();
  }
  if (v < 1 || v > (std::int64_t{1} << 53)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> bot_name_problem(std::string_view name) { return name_problem(name, "a bot name"); }

std::optional<std::string> person_name_problem(std::string_view name) { return name_problem(name, "a name"); }

std::optional<std::string> cmd_problem(std::string_view cmd) {
  if (cmd.empty() || cmd.size() > 512) return "the run command (cmd) must be 1 to 512 characters long";
  // The bytes are read as unsigned so that those of UTF-8 text, 0x80 and up, pass; as signed chars
  // they would be negative and count as control characters.
  for (unsigned char c : cmd)
    if (c < 0x20 || c == 0x7f)
      return "the run command (cmd) must not contain control characters (tabs, line breaks)";
  bool blank = true;
  // Only spaces need testing, since tabs and line breaks were refused above.
  for (char c : cmd) blank = blank && c == ' ';
  if (blank) return "the run command (cmd) is blank; give the command that starts the bot, like ./bot";
  return std::nullopt;
}

bool looks_like_version(std::string_view text) {
  if (text.size() != 64) return false;
  // Uppercase digits are refused, so a hash has a single accepted spelling.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::int64_t> parse_id(std::string_view text) {
  // Sixteen digits are enough for 2^53, which is 9007199254740992. Refusing a leading zero rules
  // out 0 itself and second spellings such as 012.
  if (text.empty() || text.size() > 16 || text[0] == '0') return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so 12abc is caught by the end test; it
  // does accept a minus sign, so -5 is caught by v < 1.
  if (ec != std::errc() || end != text.data() + text.size() || v < 1 || v > (std::int64_t{1} << 53))
    return std::nullopt;
  return v;
}

Checked<int> parse_limit(const std::optional<std::string>& text, int fallback, int high) {
  if (!text) return Checked<int>::ok(fallback);
  auto v = parse_id(*text);
  if (!v || *v > high) return Checked<int>::refused("limit must be a whole number from 1 to " + std::to_string(high));
  // The cast cannot lose anything, since the value is at most `high`, itself an int.
  return Checked<int>::ok(static_cast<int>(*v));
}

std::optional<std::string> bearer_token(std::string_view header) {
  constexpr std::string_view scheme = "Bearer ";
  // The <= also refuses a header that holds the scheme and no token after it.
  if (header.size() <= scheme.size() || header.substr(0, scheme.size()) != scheme) return std::nullopt;
  auto token = header.substr(scheme.size());
  if (token.size() > 256) return std::nullopt;
  for (char c : token)
    if (c <= ' ' || c > '~') return std::nullopt;
  return std::string(token);
}

// Walks the pairs of a Cookie header. With "a=1; slotladder_reader=abc" the first pair ends at
// index 3, the walk goes on at 4, skips the space, and the second pair yields abc.
std::optional<std::string> reader_cookie(std::string_view header) {
  constexpr std::string_view name = "slotladder_reader=";
  std::size_t at = 0;
  while (at < header.size()) {
    while (at < header.size() && header[at] == ' ') ++at;
    auto end = header.find(';', at);
    if (end == std::string_view::npos) end = header.size();
    auto pair = header.substr(at, end - at);
    if (pair.substr(0, name.size()) == name) {
      auto token = pair.substr(name.size());
      // The first pair of this name decides: if its token is malformed the answer is nothing, even
      // when a later pair has a good one.
      if (token.empty() || token.size() > 256) return std::nullopt;
      for (char c : token)
        if (c <= ' ' || c > '~' || c == ',' || c == '"') return std::nullopt;
      return std::string(token);
    }
    // After the last pair this is one past the header's size, which ends the loop.
    at = end + 1;
  }
  return std::nullopt;
}

Checked<LeaseRequest> parse_lease_request(std::string_view body) {
  Checked<LeaseRequest> out;
  auto j = body_object(body, out);
  if (!j) return out;
  auto worker = string_member(*j, "worker");
  if (!worker) return Checked<LeaseRequest>::refused("give the worker's name as {\"worker\": NAME}");
  if (auto p = person_name_problem(*worker)) return Checked<LeaseRequest>::refused("worker: " + *p);
  return Checked<LeaseRequest>::ok({*worker});
}

Checked<HeartbeatRequest> parse_heartbeat_request(std::string_view body) {
  Checked<HeartbeatRequest> out;
  auto j = body_object(body, out);
  if (!j) return out;
  auto match = id_member(*j, "match");
  auto lease = string_member(*j, "lease");
  // One message covers a missing member, a wrong type and a malformed token alike.
  if (!match || !lease || !is_lease_token(*lease))
    return Checked<HeartbeatRequest>::refused(
        "give the match and its lease as {\"match\": ID, \"lease\": TOKEN}, as /api/lease returned them");
  return Checked<HeartbeatRequest>::ok({*match, *lease});
}

Checked<ResultRequest> parse_result_request(std::string_view body) {
  using R = Checked<ResultRequest>;
  R out;
  auto j = body_object(body, out);
  if (!j) return out;
  ResultRequest r;
  auto match = id_member(*j, "match");
  auto lease = string_member(*j, "lease");
  if (!match || !lease || !is_lease_token(*lease))
    return R::refused("the result must name its match and lease: {\"match\": ID, \"lease\": TOKEN, ...}");
  r.match = *match;
  r.lease = *lease;
  auto outcome = string_member(*j, "outcome");
  if (!outcome || (*outcome != "played" && *outcome != "worker_failure"))
    return R::refused("outcome must be \"played\" or \"worker_failure\"");
  r.worker_failure = *outcome == "worker_failure";
  // Here, as for the other optional members of a result, null counts the same as leaving the
  // member out.
  if (auto it = j->find("games"); it != j->end() && !it->is_null()) {
    if (!it->is_array() || it->size() > 2)
      return R::refused("games must be an array of at most two game records");
    for (const auto& g : *it) {
      if (!g.is_object()) return R::refused("each entry of games must be a game record (a JSON object)");
      r.games.push_back(g);
    }
  }
  // A worker failure may come without games, or with those it has; a played match needs one or
  // two.
  if (!r.worker_failure && r.games.empty()) return R::refused("a played match must carry its game records in games");
  if (auto it = j->find("stderr"); it != j->end() && !it->is_null()) {
    if (!it->is_string()) return R::refused("stderr must be a string");
    r.stderr_tail = it->get<std::string>();
    if (r.stderr_tail.size() > kMaxStderrBytes)
      return R::refused("stderr must be at most 64 KiB: send its end");
  }
  if (auto it = j->find("seat_stderr"); it != j->end() && !it->is_null()) {
    // Entries are matched to games by position, so games has to be parsed before this. Without
    // games only an empty array passes.
    if (!it->is_array() || it->size() != r.games.size())
      return R::refused("seat_stderr must hold one entry per game of games");
    for (const auto& game : *it) {
      if (!game.is_array() || game.size() != 2)
        return R::refused("each entry of seat_stderr must be [seat 0's, seat 1's], each a string or null");
      auto& seats = r.seat_stderr.emplace_back();
      for (std::size_t s = 0; s < 2; ++s) {
        // A null leaves the seat as emplace_back made it, so the other seat keeps its index.
        if (game[s].is_null()) continue;
        if (!game[s].is_string()) return R::refused("seat_stderr holds strings or null");
        if (game[s].get_ref<const std::string&>().size() > kMaxStderrBytes)
          return R::refused("each entry of seat_stderr must be at most 64 KiB: send its end");
        seats[s] = game[s].get<std::string>();
      }
    }
  }
  if (auto it = j->find("error"); it != j->end() && !it->is_null()) {
    if (!it->is_string()) return R::refused("error must be a string");
    r.error = it->get<std::string>();
    if (r.error.size() > kMaxStderrBytes) return R::refused("error must be at most 64 KiB");
  }
  return R::ok(std::move(r));
}

Checked<TokenRequest> parse_token_request(std::string_view body) {
  using R = Checked<TokenRequest>;
  R out;
  auto j = body_object(body, out);
  if (!j) return out;
  auto role = string_member(*j, "role");
  auto name = string_member(*j, "name");
  if (!role || (*role != "admin" && *role != "author" && *role != "worker"))
    return R::refused("role must be \"admin\", \"author\" or \"worker\"");
  if (!name) return R::refused("give the token's name as {\"role\": ROLE, \"name\": NAME}");
  if (auto p = person_name_problem(*name)) return R::refused("name: " + *p);
  return R::ok({*role, *name});
}

Checked<FreezeRequest> parse_freeze_request(std::string_view body) {
  using R = Checked<FreezeRequest>;
  R out;
  auto j = body_object(body, out);
  if (!j) return out;
  FreezeRequest f;
  auto versions = j->find("versions");
  // The count is bounded before the loop, so an oversized list is refused without looking at its
  // entries.
  if (versions == j->end() || !versions->is_array() || versions->size() < 2 || versions->size() > 1000)
    return R::refused("versions must list 2 to 1000 version hashes for the finals");
  std::set<std::string> seen;
  for (const auto& v : *versions) {
    if (!v.is_string() || !looks_like_version(v.get_ref<const std::string&>()))
      return R::refused("each entry of versions must be a version hash (64 lowercase hex digits)");
    // insert reports false for a hash already in the set; the vector, not the set, keeps the order
    // the request gave.
    if (!seen.insert(v.get<std::string>()).second) return R::refused("versions lists a version twice");
    f.versions.push_back(v.get<std::string>());
  }
  // Leaving pairs out keeps the default of FreezeRequest, but an explicit null is refused, unlike
  // the optional members of a result.
  if (auto it = j->find("pairs"); it != j->end()) {
    // An unsigned number too big for int64 turns negative in the conversion, so the test for less
    // than 1 refuses it.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 1 || it->get<std::int64_t>() > 10000)
      return R::refused("pairs must be a whole number from 1 to 10000");
    f.pairs = static_cast<int>(it->get<std::int64_t>());
  }
  return R::ok(std::move(f));
}

}  // namespace slotladder
