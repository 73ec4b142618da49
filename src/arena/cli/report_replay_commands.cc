// report and replay: a run's tables (text, JSON or a page), and a replay
// checked or made into its viewer page.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "arena/base/arena_failure.h"
#include "arena/base/text.h"
#include "arena/cli/command_group.h"
#include "arena/cli/commands.h"
#include "arena/replay/replay_check.h"
#include "arena/report/report.h"
#include "arena/report/report_data.h"
#include "arena/store/game_files.h"
#include "arena/store/run_folder.h"
#include "viewer/replay_page.h"

namespace slotarena {
namespace fs = std::filesystem;

namespace {

// Replaces what the file held before, and throws unless the whole text was written.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  // Tested after close(), because buffered text may reach the disk only then and fail there.
  if (!out) throw run_files_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  auto text = read_whole_file(path);
  if (!text) throw usage_error("cannot read " + path);
  return *text;
}

// From the page's folder to the run folder, with a trailing slash ("" when
// they are the same folder).
std::string link_to(const std::string& dir, const std::string& page) {
  // Both paths are made absolute first, so a bare page name such as r.html counts as lying in the
  // current directory. From /w, the page r.html and the run folder runs/a give "runs/a/".
  fs::path from = fs::absolute(page).parent_path();
  fs::path rel = fs::absolute(dir).lexically_normal().lexically_relative(from.lexically_normal());
  std::string text = rel.generic_string();
  if (text.empty() || text == ".") return "";
  return text + "/";
}

}  // namespace

// The JSON and the text are made from one tally, so both forms show the same figures.
int report_command(const std::string& dir, bool json) {
  auto plan = stored_plan(dir);
  auto report = tally_report(plan, load_results(dir, game_count(plan)).records);
  if (json)
    std::puts(report_json(report).dump(2).c_str());
  else
    std::fputs(report_text(report).c_str(), stdout);
  return 0;
}

int replay_command(const std::string& file, bool check, const std::string& html_out) {
  // The file is read once, and the check and the page both work on this text. What the page shows
  // is then exactly what was checked, even if the file changes in between.
  const std::string text = read_file(file);
  std::istringstream in(text);
  // Runs even without --check, since the page depends on its result; --check only decides whether
  // the result is printed.
  const ReplayCheck result = check_replay(in);
  if (check) std::printf("%s: %s%s\n", file.c_str(), result.good ? "" : "differs at ", result.text.c_str());
  if (!html_out.empty()) {
    // The page shows a replay as true; one that its own check rejects is
    // refused, so no page carries moves that were never played.
    if (!result.good) throw usage_error(file + ": differs at " + result.text + "; no page written");
    write_file(html_out, slotduel::replay_page(text));
  }
  // With --html a differing replay has already thrown above, so 1 is returned only when no page
  // was asked for.
  return result.good ? 0 : 1;
}

// The page gets its data as embedded JSON, while replays stay in the run folder and are reached by
// relative links. Page and folder can therefore be moved together.
int report_page_command(const std::string& dir, const std::string& out) {
  auto plan = stored_plan(dir);
  auto records = load_results(dir, game_count(plan)).records;
  Json report = build_report(plan, records);
  auto replay_exists = [&dir](std::int64_t game) {
    // A link where a replay should be is no replay: the page never points at it.
    std::error_code ec;
    // symlink_status looks at the link itself where status would follow it, so a link to a regular
    // file gives false. A missing file gives false too, and the error_code keeps a failed lookup
    // from throwing.
    return fs::is_regular_file(fs::symlink_status(replays_folder(dir) + "/" + replay_file_name(game), ec));
  };
  Json data = report_page_data(plan, records, report, link_to(dir, out), replay_exists);
  // Invalid UTF-8, for instance in a player's name, is written as a replacement character, since a
  // strict dump would throw.
  write_file(out, slotduel::report_page(data.dump(-1, ' ', false, Json::error_handler_t::replace)));
  return 0;
}

namespace {

// The members are bound in add_to, filled by the parse in main and read in run_named, so calls
// have to come in that order.
class ReportReplayCommands : public CommandGroup {
 public:
  void add_to(CLI::App& app) override {
    report_cmd_ = app.add_subcommand("report", "the tables of a run folder");
    report_cmd_->add_option("DIR", report_dir_, "run folder")->required();
    // The option is kept in a variable because --html below has to name it as excluded: one call
    // gives either JSON or a page, not both.
    auto* report_json_flag = report_cmd_->add_flag("--json", report_json_, "the same as DIR/report.json");
    report_cmd_->add_option("--html", report_html_, "write the report as one self-contained page")
        ->excludes(report_json_flag);

    replay_cmd_ = app.add_subcommand("replay", "check a game's replay, or make its viewer page");
    replay_cmd_->add_option("FILE", replay_file_, "replay (DIR/replays/game-N.jsonl)")->required();
    replay_cmd_->add_flag("--check", replay_check_,
                          "play the recorded moves again and confirm every change and the verdict");
    replay_cmd_->add_option(
        "--html", replay_html_,
        "write the viewer page, one self-contained file (refused for a replay the check rejects)");
  }

  std::optional<int> run_named() override {
    // Decides by whether --html was typed, not by whether its value is empty.
    if (report_cmd_->parsed())
      return report_cmd_->count("--html") ? report_page_command(report_dir_, report_html_)
                                          : report_command(report_dir_, report_json_);
    if (replay_cmd_->parsed()) {
      // Each of the two is optional to CLI11, so the rule that at least one is needed is enforced
      // here, before the file is opened.
      if (!replay_check_ && !replay_cmd_->count("--html"))
        throw usage_error("replay wants --check, --html OUT.html or both");
      return replay_command(replay_file_, replay_check_, replay_html_);
    }
    return std::nullopt;
  }

 private:
  // Null until add_to has run; the CLI::App owns what they point to.
  CLI::App* report_cmd_ = nullptr;
  std::string report_dir_;
  bool report_json_ = false;
  std::string report_html_;
  CLI::App* replay_cmd_ = nullptr;
  std::string replay_file_, replay_html_;
  bool replay_check_ = false;
};

}  // namespace

std::unique_ptr<CommandGroup> report_replay_commands() { return std::make_unique<ReportReplayCommands>(); }

}  // namespace slotarena
