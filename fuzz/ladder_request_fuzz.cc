// The ladder server's request checks fed any text: a check never throws,
// and what it lets through holds the promise the routes rely on (a bot name
// of its characters, a command without control characters, an id that reads
// back as itself, a result whose games are objects and whose stderr, the
// version's and each seat's, is capped). The games a result carries are then read as the arena's records,
// which may refuse them only with a JSON error.
#include <string>

#include "arena/store/run_json.h"
#include "fuzz_support.h"
#include "ladder/server/request_checks.h"

namespace {

using namespace slotladder;

bool name_chars(std::string_view s) {
  if (s.empty() || s.size() > 64 || s == "." || s == "..") return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

bool printable_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c <= ' ' || c > '~') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 10) {
    case 0:
      FUZZ_CHECK(bot_name_problem(text).has_value() != name_chars(text));
      FUZZ_CHECK(person_name_problem(text).has_value() != name_chars(text));
      break;
    case 1:
      if (!cmd_problem(text)) {
        FUZZ_CHECK(!text.empty() && text.size() <= 512);
        for (unsigned char c : text) FUZZ_CHECK(c >= 0x20 && c != 0x7f);
      }
      break;
    case 2:
      if (auto id = parse_id(text)) FUZZ_CHECK(std::to_string(*id) == text && *id >= 1);
      if (looks_like_version(text)) FUZZ_CHECK(text.size() == 64);
      if (auto limit = parse_limit(std::string(text), 50, 1000); limit.value)
        FUZZ_CHECK(*limit.value >= 1 && *limit.value <= 1000);
      break;
    case 3:
      if (auto token = bearer_token(text)) FUZZ_CHECK(printable_token(*token) && text == "Bearer " + *token);
      if (auto token = reader_cookie(text))
        FUZZ_CHECK(printable_token(*token) && token->find_first_of(";,\"") == std::string::npos &&
                   text.find("slotladder_reader=" + *token) != std::string_view::npos);
      break;
    case 4:
      if (auto r = parse_lease_request(text); r.value) FUZZ_CHECK(name_chars(r.value->worker));
      else FUZZ_CHECK(!r.problem.empty());
      break;
    case 5:
      if (auto r = parse_heartbeat_request(text); r.value)
        FUZZ_CHECK(r.value->match >= 1 && printable_token(r.value->lease));
      break;
    case 6:
    case 7: {
      auto r = parse_result_request(text);
      if (!r.value) {
        FUZZ_CHECK(!r.problem.empty());
        break;
      }
      FUZZ_CHECK(r.value->match >= 1 && printable_token(r.value->lease));
      FUZZ_CHECK(r.value->games.size() <= 2 && r.value->stderr_tail.size() <= kMaxStderrBytes);
      FUZZ_CHECK(r.value->worker_failure || !r.value->games.empty());
      FUZZ_CHECK(r.value->seat_stderr.empty() || r.value->seat_stderr.size() == r.value->games.size());
      for (const auto& seats : r.value->seat_stderr)
        for (const auto& text : seats) FUZZ_CHECK(!text || text->size() <= kMaxStderrBytes);
      for (const auto& g : r.value->games) {
        FUZZ_CHECK(g.is_object());
        try {
          slotarena::record_from_json(g);
        } catch (const slotarena::Json::exception&) {
        }
      }
      break;
    }
    case 8:
      if (auto r = parse_token_request(text); r.value) {
        FUZZ_CHECK(r.value->role == "admin" || r.value->role == "author" || r.value->role == "worker");
        FUZZ_CHECK(name_chars(r.value->name));
      }
      break;
    case 9:
      if (auto r = parse_freeze_request(text); r.value) {
        FUZZ_CHECK(r.value->versions.size() >= 2 && r.value->pairs >= 1);
        for (const auto& v : r.value->versions) FUZZ_CHECK(looks_like_version(v));
      }
      break;
  }
  return 0;
}
