// `replay --html` writes a page only for a replay that its own check accepts:
// a page shows its moves as played, so a replay the check rejects gets none.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "arena_support.h"

namespace slotarena::testing {
namespace {

const std::string kGolden = std::string(SLOTDUEL_FIXTURES_DIR) + "/replays/match.jsonl";

// The golden replay with its first occurrence of `from` replaced by `to`.
std::string golden_with(const std::string& from, const std::string& to) {
  std::string text = read_text(kGolden);
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(ReplayPageCommand, WritesNoPageForAReplayItsCheckRejects) {
  struct Case {
    const char* name;
    std::string replay;
    const char* words;
    int status;
    const char* says;  // on standard error, or "" for none
  };
  const std::string first_move = R"j({"t":1,"p":0,"m":[1,"K",0],"ms":0.25,"c":[[0,0,10000,"K(I)"]])j";
  const Case cases[] = {
      {"the golden", read_text(kGolden), "--html", 0, ""},
      {"the golden, checked too", read_text(kGolden), "--check --html", 0, ""},
      {"a changed vitality", golden_with("[[0,0,10000,\"K(I)\"]]", "[[0,0,9999,\"K(I)\"]]"), "--html", 2,
       "differs at turn 1 player 0"},
      {"a repeated key", golden_with(first_move, first_move + R"(,"t":"<img src=x onerror=alert(1)>")"),
       "--check --html", 2, "no page written"},
  };
  for (const Case& c : cases) {
    TempFolder dir;
    { std::ofstream(dir / "replay.jsonl", std::ios::binary) << c.replay; }
    auto r = run(quote(kArena) + " replay " + quote(dir / "replay.jsonl") + " " + c.words + " " +
                 quote(dir / "page.html"));
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(std::filesystem::exists(dir / "page.html"), c.status == 0) << c.name;
    if (*c.says) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    }
  }
}

}  // namespace
}  // namespace slotarena::testing
