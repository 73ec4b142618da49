// The commands that turn a run or a replay into something to look at or
// confirm: replay --check / --html and report --html.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "arena/base/arena_failure.h"
#include "arena/cli/commands.h"
#include "arena/replay/replay_check.h"
#include "arena/report/report.h"
#include "arena/report/report_data.h"
#include "arena/store/run_folder.h"
#include "viewer/replay_page.h"

namespace slotarena {
namespace fs = std::filesystem;

namespace {

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so a write error such as a full disk may show only now. The stream
  // is therefore tested after the close, not before.
  out.close();
  if (!out) throw run_files_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw usage_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// From the page's folder to the run folder, with a trailing slash ("" when
// they are the same folder).
std::string link_to(const std::string& dir, const std::string& page) {
  fs::path from = fs::absolute(page).parent_path();
  fs::path rel = fs::absolute(dir).lexically_normal().lexically_relative(from.lexically_normal());
  std::string text = rel.generic_string();
  if (text.empty() || text == ".") return "";
  return text + "/";
}

}  // namespace

// Returns 1 when the check finds a difference; a file that cannot be read is thrown as a usage
// error instead.
int replay_command(const std::string& file, bool check, const std::string& html_out) {
  int status = 0;
  if (check) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw usage_error("cannot read " + file);
    ReplayCheck result = check_replay(in);
    if (result.good) {
      std::printf("%s: %s\n", file.c_str(), result.text.c_str());
    } else {
      std::printf("%s: differs at %s\n", file.c_str(), result.text.c_str());
      status = 1;
    }
  }
  if (!html_out.empty()) write_file(html_out, slotduel::replay_page(read_file(file)));
  return status;
}

// Loads the run, builds its report and embeds both as JSON in the page. Replays are not embedded:
// the page gets a relative link to the run folder and is told which games have a replay file.
int report_page_command(const std::string& dir, const std::string& out) {
  auto plan = read_arena_file(dir);
  if (!plan) throw usage_error(dir + " holds no run (no arena.json)");
  auto records = load_results(dir, game_count(*plan)).records;
  Json report = build_report(*plan, records);
  auto replay_exists = [&dir](std::int64_t game) {
    // The error_code form makes a failed lookup count as no replay, where the other form would
    // throw.
    std::error_code ec;
    return fs::exists(replays_folder(dir) + "/" + replay_file_name(game), ec);
  };
  Json data = report_page_data(*plan, records, report, link_to(dir, out), replay_exists);
  // With the replace handler, bytes that are not valid UTF-8 become a replacement character; the
  // default handler would throw and no page would be written. The -1 asks for compact output.
  write_file(out, slotduel::report_page(data.dump(-1, ' ', false, Json::error_handler_t::replace)));
  return 0;
}

}  // namespace slotarena
