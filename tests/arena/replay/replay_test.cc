// Replays: the file a scripted match writes (a golden, byte for byte), and
// replay checking, which accepts it and rejects each kind of corruption at
// the turn where it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "arena/replay/replay_check.h"
#include "arena/replay/replay_lines.h"
#include "replay_support.h"

namespace slotarena {
namespace {

// The recorded replay of builder_script() against tinkerer_script(). The turns and players named
// in the tests below follow from those scripts, so a change to either script moves them.
const std::string kGolden = std::string(SLOTDUEL_FIXTURES_DIR) + "/replays/match.jsonl";

// The process id keeps test processes that run side by side from writing over each other's files;
// within one process, `name` has to tell them apart.
std::string temp_path(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("slotarena-replay-" + std::to_string(::getpid()) + name)).string();
}

std::string scripted_replay() {
  std::string path = temp_path("-scripted.jsonl");
  play_scripted(path, builder_script(), tinkerer_script());
  std::string text = file_text(path);
  std::filesystem::remove(path);
  return text;
}

ReplayCheck check_text(const std::string& text) {
  std::istringstream in(text);
  return check_replay(in);
}

// Drops the newlines, which join_lines() puts back after every line, the last one included. A text
// that ends in a newline survives the round trip unchanged.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

TEST(Replay, ScriptedMatchWritesTheGolden) {
  std::string written = scripted_replay();
  // With the variable set, the golden is rewritten before the comparison reads it, so the test
  // then compares the new text with itself. The temporary stream closes at the end of this
  // statement, which puts the text on disk in time.
  if (std::getenv("SLOTARENA_UPDATE_GOLDEN")) std::ofstream(kGolden, std::ios::binary) << written;
  EXPECT_EQ(written, file_text(kGolden)) << "the replay differs from " << kGolden;
}

TEST(Replay, GoldenCapsLongFieldsAndEndsWithTheVerdict) {
  auto lines = split_lines(file_text(kGolden));
  ASSERT_GT(lines.size(), 2u);
  auto end = ReplayJson::parse(lines.back());
  EXPECT_EQ(end["end"]["status"], 4);
  bool capped = false;
  for (const auto& l : lines) {
    auto j = ReplayJson::parse(l);
    // Lines without changes yield an empty array here. A change has a fourth element only when it
    // records the field's text. Each K adds three characters to slot 0, so after 90 of them the
    // full text would have 3 * 90 + 1 = 271, and the cap leaves 256 plus the three dots.
    for (const auto& c : j.value("c", ReplayJson::array()))
      if (c.size() == 4 && c[3].get<std::string>().size() == kReplayFieldCap + 3) capped = true;
  }
  EXPECT_TRUE(capped) << "no field was capped at 256 characters plus ...";
}

TEST(ReplayCheck, AcceptsTheGolden) {
  auto check = check_text(file_text(kGolden));
  EXPECT_TRUE(check.good) << check.text;
  EXPECT_NE(check.text.find("player 1 loses by invalid output"), std::string::npos) << check.text;
}

// A long game: board lines after turns 1000 and 2000, checked like moves.
TEST(ReplayCheck, AcceptsBoardLinesAndRejectsAChangedOne) {
  std::vector<std::string> a, b;
  // One move more than player 1 has: the game goes on past turn 2000, and ends when player 1's
  // script runs out in turn 2001.
  for (int i = 0; i < 2001; ++i) a.insert(a.end(), {"1", i % 2 ? "succ" : "zero", std::to_string(i % 7)});
  for (int i = 0; i < 2000; ++i) b.insert(b.end(), {"1", "inc", std::to_string(i % 5)});
  std::string path = temp_path("-long.jsonl");
  play_scripted(path, a, b);
  std::string text = file_text(path);
  std::filesystem::remove(path);
  auto good = check_text(text);
  EXPECT_TRUE(good.good) << good.text;
  EXPECT_NE(good.text.find("2 boards"), std::string::npos) << good.text;

  auto lines = split_lines(text);
  for (auto& l : lines) {
    auto j = ReplayJson::parse(l);
    // Lines that are not boards count as 0. The board after turn 1000 stays as written, so the
    // check has to get past it and find the fault in the second one.
    if (j.value("board", 0) == 2000) {
      j["v"][1][3] = 1;
      l = j.dump();
    }
  }
  auto bad = check_text(join_lines(lines));
  EXPECT_FALSE(bad.good);
  EXPECT_NE(bad.text.find("vitality of player 1 slot 3"), std::string::npos) << bad.text;
}

// One way to spoil the golden, with the turn and player the check must name and words its text
// must hold.
struct Corruption {
  const char* name;
  // Edits the lines in place.
  std::function<void(std::vector<std::string>&)> edit;
  int turn;
  int player;
  const char* says;
};

// The line of turn t, player p.
std::size_t line_of(const std::vector<std::string>& lines, int t, int p) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Without exceptions, a line that is not JSON parses to a discarded value, which is_object()
    // turns away before value() could throw on it. The defaults 0 and -1 match no turn or player,
    // so the header and the end are passed over.
    auto j = ReplayJson::parse(lines[i], nullptr, false);
    if (j.is_object() && j.value("t", 0) == t && j.value("p", -1) == p) return i;
  }
  ADD_FAILURE() << "no line for turn " << t << " player " << p;
  // ADD_FAILURE does not stop the test, so the caller goes on with the first line, but the test
  // has already failed.
  return 0;
}

void edit_line(std::vector<std::string>& lines, int t, int p, const std::function<void(ReplayJson&)>& edit) {
  auto& line = lines[line_of(lines, t, p)];
  auto j = ReplayJson::parse(line);
  edit(j);
  line = j.dump();
}

TEST(ReplayCheck, RejectsCorruptionsAtTheirFirstTurn) {
  // Player 1's unknown card ends the match in turn 95. Whatever is wrong after that move, in the
  // end line or in place of it, is therefore reported at the next move due: turn 96, player 0.
  const std::vector<Corruption> corruptions = {
      {"changed vitality", [](auto& l) { edit_line(l, 93, 0, [](ReplayJson& j) { j["c"][0][2] = 9999; }); },
       93, 0, "the move's changes differ"},
      {"changed field", [](auto& l) { edit_line(l, 3, 1, [](ReplayJson& j) { j["c"][0][3] = "2"; }); }, 3, 1,
       "the move's changes differ"},
      {"capped field changed", [](auto& l) { edit_line(l, 90, 0, [](ReplayJson& j) { j["c"][0][3] = "K(I)..."; }); },
       90, 0, "differ"},
      {"dropped move", [](auto& l) { l.erase(l.begin() + static_cast<long>(line_of(l, 40, 1))); }, 40, 1,
       "a move is missing"},
      {"extra change", [](auto& l) { edit_line(l, 2, 0, [](ReplayJson& j) { j["c"].push_back({1, 0, 5}); }); }, 2, 0,
       "recorded [1,0,5]"},
      {"changed move", [](auto& l) { edit_line(l, 1, 0, [](ReplayJson& j) { j["m"][1] = "S"; }); }, 1, 0,
       "the move's changes differ"},
      {"wrong verdict",
       [](auto& l) {
         auto j = ReplayJson::parse(l.back());
         j["end"]["verdict"] = "!! player 0 wins by 256:0 after turn 95";
         l.back() = j.dump();
       },
       96, 0, "the end's verdict differs"},
      {"dropped end", [](auto& l) { l.pop_back(); }, 96, 0, "cut short"},
      {"move after the end", [](auto& l) { l.insert(l.end() - 1, R"({"t":96,"p":0,"m":[1,"I",0],"ms":1})"); }, 96, 0,
       "follows the move that ended"},
      // Printing this line, or comparing it, would recurse 100000 deep.
      {"deeply nested line",
       [](auto& l) { l[line_of(l, 40, 1)] = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}"; },
       40, 1, "nested more than"},
      {"slot beyond an int", [](auto& l) { edit_line(l, 2, 0, [](ReplayJson& j) { j["m"][2] = 4294967296u; }); }, 2, 0,
       "the move's slot is 4294967296"},
  };
  const auto golden = split_lines(file_text(kGolden));
  for (const auto& c : corruptions) {
    // A fresh copy for each case, so that one corruption does not reach the next.
    auto lines = golden;
    c.edit(lines);
    auto check = check_text(join_lines(lines));
    EXPECT_FALSE(check.good) << c.name;
    // The place matters as much as the refusal: a check that failed at a later turn would have
    // accepted the corrupted line.
    EXPECT_EQ(check.turn, c.turn) << c.name << ": " << check.text;
    EXPECT_EQ(check.player, c.player) << c.name << ": " << check.text;
    EXPECT_NE(check.text.find(c.says), std::string::npos) << c.name << ": " << check.text;
  }
}

TEST(ReplayCheck, RejectsATornLineWhereTheGameWasCut) {
  auto text = file_text(kGolden);
  auto lines = split_lines(text);
  std::size_t at = line_of(lines, 50, 1);
  // Whole lines up to the move before, then 20 characters with no newline, as if writing had
  // stopped midway: {"t":50,"p":1,"m":[1 is all that remains of the move.
  std::string torn = join_lines({lines.begin(), lines.begin() + static_cast<long>(at)}) + lines[at].substr(0, 20);
  auto check = check_text(torn);
  EXPECT_FALSE(check.good);
  EXPECT_EQ(check.turn, 50);
  EXPECT_EQ(check.player, 1);
  EXPECT_NE(check.text.find("torn"), std::string::npos) << check.text;
}

}  // namespace
}  // namespace slotarena
