/*
 * Checks that replay text survives being placed in the viewer page: a browser must read back the
 * escaped text, and that text must mean the same JSON. One table of cases drives three
 * parameterized tests, for the exact output, the meaning and the trip through a whole page. The
 * plain tests then look at the page itself: where the data block sits, what an empty replay gives
 * and whether it holds references that would load something.
 */
#include "viewer/replay_page.h"

#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <string_view>

namespace slotduel {
namespace {

using namespace std::string_literals;

constexpr std::string_view kDataStart = "<script type=\"application/json\" id=\"replay-data\">";

// What a browser hands the page's script as the data block's text: everything
// up to the first "</script", whatever the case.
std::string data_block_of(const std::string& page) {
  const std::size_t start = page.find(kDataStart);
  // This text differs from an empty block, so a page without the block cannot pass for one holding
  // an empty replay.
  if (start == std::string::npos) return "(no data block)";
  // Lowering a copy byte by byte keeps the offsets, so a position found in it also fits the
  // original page.
  std::string lower = page;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t begin = start + kDataStart.size();
  // With no closing tag, find gives npos and the count stays huge, so the result runs to the end
  // of the page.
  return page.substr(begin, lower.find("</script", begin) - begin);
}

struct EscapeCase {
  std::string name;
  std::string line;
  std::string escaped;
};

// Test names show the case's name, not its bytes.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class EscapeForDataBlock : public testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForDataBlock, WritesTheExpectedText) {
  EXPECT_EQ(escape_for_data_block(GetParam().line), GetParam().escaped);
}

// The same JSON value before and after, or an error both times: the line means
// to the page exactly what it meant in the file.
TEST_P(EscapeForDataBlock, KeepsTheLinesMeaning) {
  // The false argument makes a parse error return a discarded value instead of throwing, so
  // invalid lines can be compared too.
  const auto before = nlohmann::json::parse(GetParam().line, nullptr, false);
  const auto after = nlohmann::json::parse(escape_for_data_block(GetParam().line), nullptr, false);
  EXPECT_EQ(before.is_discarded(), after.is_discarded());
  if (!before.is_discarded()) {
    EXPECT_EQ(before, after);
  }
}

TEST_P(EscapeForDataBlock, SurvivesTheHtmlParserWhole) {
  const std::string text = GetParam().line + "\n";
  EXPECT_EQ(data_block_of(replay_page(text)), escape_for_data_block(text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeForDataBlock,
    testing::Values(
        EscapeCase{"plain", R"({"t":3,"p":1,"m":[1,"inc",0],"c":[[1,0,10001]]})",
                   R"({"t":3,"p":1,"m":[1,"inc",0],"c":[[1,0,10001]]})"},
        EscapeCase{"script_end", R"({"players":["</script><script>alert(1)</script>"]})",
                   R"({"players":["\u003c/script\u003e\u003cscript\u003ealert(1)\u003c/script\u003e"]})"},
        EscapeCase{"script_end_upper_case", R"({"players":["</SCRIPT >"]})",
                   R"({"players":["\u003c/SCRIPT \u003e"]})"},
        EscapeCase{"comment_start", R"({"players":["<!--","-->"]})",
                   R"({"players":["\u003c!--","--\u003e"]})"},
        EscapeCase{"ampersand", R"({"commands":["a && b"]})", R"({"commands":["a \u0026\u0026 b"]})"},
        EscapeCase{"line_separators", "{\"players\":[\"a\xE2\x80\xA8z\",\"b\xE2\x80\xA9\"]}",
                   R"({"players":["a\u2028z","b\u2029"]})"},
        EscapeCase{"other_three_byte_characters", "{\"players\":[\"\xE2\x80\x94\xE2\x82\xAC\"]}",
                   "{\"players\":[\"\xE2\x80\x94\xE2\x82\xAC\"]}"},
        EscapeCase{"escaped_backslash_before", R"({"f":"\\<"})", R"({"f":"\\\u003c"})"},
        EscapeCase{"invalid_escape_stays_invalid", R"({"f":"\<"})", R"({"f":"\x3c"})"},
        EscapeCase{"invalid_separator_escape_stays_invalid", "{\"f\":\"\\\xE2\x80\xA8\"}", R"({"f":"\x2028"})"},
        EscapeCase{"outside_a_string", R"({"t":<1})", R"({"t":\u003c1})"},
        EscapeCase{"carriage_return_between_tokens", "{\"t\":\r1}", "{\"t\":\t1}"},
        EscapeCase{"carriage_return_in_a_string", "{\"f\":\"a\rb\"}", "{\"f\":\"a\tb\"}"},
        EscapeCase{"nul", "{\"f\":\"a\0b\"}"s, "{\"f\":\"a\x01" "b\"}"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return info.param.name; });

TEST(ReplayPage, HoldsTheReplayOnceBetweenStyleAndScript) {
  const std::string replay = "{\"format\":\"slotduel-replay\",\"version\":1}\n{\"t\":1,\"p\":0,\"m\":null}\n";
  const std::string page = replay_page(replay);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_EQ(data_block_of(page), replay);
  // First and last match at the same place means the marker occurs once.
  EXPECT_EQ(page.find(kDataStart), page.rfind(kDataStart));
  EXPECT_LT(page.find("</style>"), page.find(kDataStart));
  EXPECT_NE(page.find("parseReplay", page.find(kDataStart)), std::string::npos);
}

TEST(ReplayPage, AnEmptyReplayStillMakesAPage) {
  const std::string page = replay_page("");
  EXPECT_EQ(data_block_of(page), "");
  EXPECT_NE(page.find("</html>"), std::string::npos);
}

TEST(ReplayPage, LoadsNothingFromElsewhere) {
  const std::string page = replay_page("");
  // The replay is empty, so a match can only come from the page's own markup, style or script.
  for (const char* reference : {"http:", "https:", "src=", "<link", "@import", "url("}) {
    EXPECT_EQ(page.find(reference), std::string::npos) << reference;
  }
}

}  // namespace
}  // namespace slotduel
