// The server's request checks: what they let through and what they refuse,
// with the reason a person reads.
#include "ladder/server/request_checks.h"

#include <gtest/gtest.h>

namespace slotladder {
namespace {

// Strings as a client might send them go straight into the request checks, with no server running.
// The checks answer in three ways: the name and command checks return a problem, or nothing when
// the text is fine; the id, token and cookie readers return the value or nothing; the limit and
// JSON parsers return a result whose value is empty on refusal. Tables pair each input with the
// expected verdict, and several sit on both sides of a limit, so changing a limit means changing
// both neighbours. The tests share no state.
TEST(RequestChecks, BotNames) {
  struct Case {
    std::string name;
    bool ok;
  };
  // The length limit is 64: that many x's pass and 65 fail. A dot is fine inside a name, yet "."
  // and ".." are refused whole, since they are path steps.
  const Case cases[] = {
      {"alpha", true},          {"a.b_c-9", true},       {std::string(64, 'x'), true}, {"", false},
      {std::string(65, 'x'), false}, {"has space", false}, {"../up", false},          {"a/b", false},
      {".", false},             {"..", false},           {"caf\xc3\xa9", false},       {"tab\t", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!bot_name_problem(c.name), c.ok) << c.name;
}

TEST(RequestChecks, RunCommands) {
  struct Case {
    std::string cmd;
    bool ok;
  };
  // Commands are looser than bot names: spaces and UTF-8 bytes pass, while control characters and
  // a text of blanks alone do not. The case with a NUL gives its length, 3, because std::string
  // would otherwise stop at the NUL and test a plain "a".
  const Case cases[] = {
      {"./bot", true},           {"python3 main.py --depth 3", true}, {"caf\xc3\xa9", true},
      {std::string(512, 'x'), true}, {"", false},                      {std::string(513, 'x'), false},
      {"./bot\n./evil", false},  {"a\tb", false},                    {"   ", false},
      {std::string("a\0b", 3), false}, {"del\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!cmd_problem(c.cmd), c.ok) << c.cmd;
}

TEST(RequestChecks, IdsHashesAndLimits) {
  EXPECT_EQ(parse_id("1"), 1);
  // 2^53 is the last accepted id; up to there a double holds every integer exactly, and 2^53 + 1
  // is already refused below. Signs, leading zeros, spaces, fractions and exponents are refused
  // too, so an id has one spelling.
  EXPECT_EQ(parse_id("9007199254740992"), std::int64_t{1} << 53);
  for (const char* bad : {"", "0", "01", "-1", "+1", "1.0", "1e3", "9007199254740993", "99999999999999999", " 1"})
    EXPECT_FALSE(parse_id(bad)) << bad;
  EXPECT_TRUE(looks_like_version(std::string(64, 'a')));
  EXPECT_FALSE(looks_like_version(std::string(64, 'A')));
  EXPECT_FALSE(looks_like_version(std::string(63, 'a')));
  // Three characters plus 61 make 64, so the length is right and only the characters can cause the
  // refusal.
  EXPECT_FALSE(looks_like_version("../" + std::string(61, 'a')));
  EXPECT_EQ(*parse_limit(std::nullopt, 50, 1000).value, 50);
  EXPECT_EQ(*parse_limit("1000", 50, 1000).value, 1000);
  // A limit past the maximum is refused, not lowered to 1000; the default of 50 serves only when
  // no limit was given.
  EXPECT_FALSE(parse_limit("1001", 50, 1000).value);
  EXPECT_FALSE(parse_limit("0", 50, 1000).value);
}

TEST(RequestChecks, BearerTokens) {
  EXPECT_EQ(bearer_token("Bearer sl_abc"), "sl_abc");
  // The scheme must match in case, and the token must be non-empty, without spaces or control
  // bytes.
  for (const char* bad : {"", "Bearer ", "Basic dXNlcg==", "bearer sl_abc", "Bearer a b", "Bearer sl\x01"})
    EXPECT_FALSE(bearer_token(bad)) << bad;
}

TEST(RequestChecks, ReaderCookies) {
  EXPECT_EQ(reader_cookie("slotladder_reader=sl_abc"), "sl_abc");
  EXPECT_EQ(reader_cookie("theme=dark; slotladder_reader=sl_abc; x=1"), "sl_abc");
  // The cookie's name must match whole and at the start of a pair: a longer name ending in it does
  // not count, nor does its appearance inside the value of "theme". Quotes are not stripped; they
  // make the value invalid.
  for (const char* bad : {"", "slotladder_reader=", "xslotladder_reader=sl_abc", "theme=slotladder_reader=sl_abc",
                          "slotladder_reader=\"sl_abc\"", "slotladder_reader=a,b", "slotladder_reader=a\x01"})
    EXPECT_FALSE(reader_cookie(bad)) << bad;
}

TEST(RequestChecks, JsonBodies) {
  struct Case {
    const char* what;
    std::string body;
    bool ok;
  };
  // A hundred nested arrays, properly closed, so the text is well-formed JSON and must be refused
  // for something other than its syntax.
  std::string deep = std::string(100, '[') + std::string(100, ']');
  const Case leases[] = {
      {"a worker", R"({"worker": "host-1"})", true},
      {"no worker", R"({})", false},
      {"a number", R"({"worker": 3})", false},
      {"a path", R"({"worker": "../x"})", false},
      {"not JSON", R"({"worker": )", false},
      {"an array", R"(["host-1"])", false},
      {"too deep", deep, false},
  };
  for (const auto& c : leases) {
    auto r = parse_lease_request(c.body);
    EXPECT_EQ(r.value.has_value(), c.ok) << c.what;
    // A refusal must bring a reason and an accepted body must not, so value and problem are never
    // both set or both empty.
    EXPECT_EQ(r.problem.empty(), c.ok) << c.what;
  }
  // In seat_stderr the outer list has one entry per game and each entry has two seats, holding
  // text or null. The oversized texts are 65537 bytes, one more than 64 KiB.
  const Case results[] = {
      {"played", R"({"match": 3, "lease": "L1", "outcome": "played", "games": [{}, {}]})", true},
      {"worker failure", R"({"match": 3, "lease": "L1", "outcome": "worker_failure", "error": "no bwrap"})", true},
      {"played without games", R"({"match": 3, "lease": "L1", "outcome": "played"})", false},
      {"three games", R"({"match": 3, "lease": "L1", "outcome": "played", "games": [{}, {}, {}]})", false},
      {"a game that is no object", R"({"match": 3, "lease": "L1", "outcome": "played", "games": [1]})", false},
      {"match 0", R"({"match": 0, "lease": "L1", "outcome": "played", "games": [{}]})", false},
      {"match as text", R"({"match": "3", "lease": "L1", "outcome": "played", "games": [{}]})", false},
      {"a fractional match", R"({"match": 3.5, "lease": "L1", "outcome": "played", "games": [{}]})", false},
      {"a lease with a space", R"({"match": 3, "lease": "L 1", "outcome": "played", "games": [{}]})", false},
      {"another outcome", R"({"match": 3, "lease": "L1", "outcome": "won", "games": [{}]})", false},
      {"a failing seat's stderr",
       R"({"match": 3, "lease": "L1", "outcome": "played", "games": [{}, {}], "seat_stderr": [[null, "x"], [null, null]]})",
       true},
      {"seat_stderr for fewer games",
       R"({"match": 3, "lease": "L1", "outcome": "played", "games": [{}, {}], "seat_stderr": [[null, "x"]]})", false},
      {"seat_stderr of three seats",
       R"({"match": 3, "lease": "L1", "outcome": "played", "games": [{}], "seat_stderr": [[null, null, "x"]]})", false},
      {"seat_stderr as a number",
       R"({"match": 3, "lease": "L1", "outcome": "played", "games": [{}], "seat_stderr": [[1, null]]})", false},
      {"a seat's stderr over 64 KiB",
       R"({"match": 3, "lease": "L1", "outcome": "played", "games": [{}], "seat_stderr": [[")" +
           std::string(65537, 'x') + "\", null]]}",
       false},
      {"stderr over 64 KiB",
       R"({"match": 3, "lease": "L1", "outcome": "played", "games": [{}], "stderr": ")" + std::string(65537, 'x') +
           "\"}",
       false},
  };
  for (const auto& c : results) EXPECT_EQ(parse_result_request(c.body).value.has_value(), c.ok) << c.what;
  // This picks the worker failure by its position, so that case has to stay second in the table.
  EXPECT_TRUE(parse_result_request(results[1].body).value->worker_failure);

  std::string a(64, 'a'), b(64, 'b');
  // The raw strings close and reopen around each hash: the first body reads as a list of 64 a's
  // and 64 b's, followed by 3 pairs.
  const Case freezes[] = {
      {"two versions", R"({"versions": [")" + a + R"(", ")" + b + R"("], "pairs": 3})", true},
      {"one version", R"({"versions": [")" + a + R"("]})", false},
      {"a version twice", R"({"versions": [")" + a + R"(", ")" + a + R"("]})", false},
      {"not a hash", R"({"versions": [")" + a + R"(", "x"]})", false},
      {"pairs 0", R"({"versions": [")" + a + R"(", ")" + b + R"("], "pairs": 0})", false},
  };
  for (const auto& c : freezes) EXPECT_EQ(parse_freeze_request(c.body).value.has_value(), c.ok) << c.what;

  EXPECT_TRUE(parse_token_request(R"({"role": "worker", "name": "w1"})").value);
  EXPECT_FALSE(parse_token_request(R"({"role": "root", "name": "w1"})").value);
  EXPECT_FALSE(parse_token_request(R"({"role": "author"})").value);
  EXPECT_TRUE(parse_heartbeat_request(R"({"match": 9, "lease": "abc"})").value);
  EXPECT_FALSE(parse_heartbeat_request(R"({"match": 9})").value);
}

}  // namespace
}  // namespace slotladder
