// The report page's data links a failure's standard error only where the
// record names a plain path inside the run folder; any other name, from a
// results file that came from elsewhere, is kept as text and never linked.
#include <gtest/gtest.h>

#include "arena/base/run_path.h"
#include "arena/report/report_data.h"

namespace slotarena {
namespace {

TEST(RunPath, OnlyPlainRelativeNamesInsideTheFolder) {
  const std::pair<const char*, bool> cases[] = {
      {"stderr/game3-seat0.txt", true},
      {"a", true},
      {"replays/game-0.jsonl", true},
      {"a b/%2e%2e?#x", true},
      {"", false},
      {"/etc/passwd", false},
      {"..", false},
      {"../x.txt", false},
      {"stderr/../../x", false},
      {"./x", false},
      {"a//b", false},
      {"a/", false},
      {"//host/share", false},
      {"javascript:alert(1)", false},
      {"JavaScript:x", false},
      {"c:/x", false},
      {"a\\..\\b", false},
      {"a\nb", false},
      {"a\tb", false},
  };
  for (const auto& [path, plain] : cases) EXPECT_EQ(is_plain_run_path(path), plain) << path;
  EXPECT_FALSE(is_plain_run_path(std::string_view("a\0b", 3)));
}

TEST(ReportPageData, LinksOnlyPlainStderrPathsAndShowsOthersAsText) {
  PlanParams plan;
  plan.players = {{"a", "./a", "/p"}, {"b", "./b", "/p"}};
  plan.pairs = 1;
  const std::pair<const char*, bool> cases[] = {
      {"stderr/game0-seat0.txt", true}, {"javascript:alert(document.domain)", false},
      {"/etc/shadow", false},           {"../../x.txt", false},
      {"//evil.example/x", false},
  };
  for (const auto& [stderr_file, linked] : cases) {
    GameRecord r;
    r.status = 5;
    r.seats[0].name = "a";
    r.seats[0].failure = kLostCrash;
    r.seats[0].stderr_file = stderr_file;
    r.seats[1].name = "b";
    Json data = report_page_data(plan, {r}, Json::object(), "", [](std::int64_t) { return false; });
    const Json& f = data["failures"].at(0);
    if (linked) {
      EXPECT_EQ(f["stderr"], stderr_file);
      EXPECT_FALSE(f.contains("stderr_text"));
    } else {
      EXPECT_TRUE(f["stderr"].is_null()) << stderr_file;
      EXPECT_EQ(f["stderr_text"], stderr_file);
    }
  }
}

}  // namespace
}  // namespace slotarena
