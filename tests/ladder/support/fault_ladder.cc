/*
 * Sets up a ladder's data folder and command words, runs real worker processes, and audits what a
 * ladder stored after a fault. A FaultLadder settles its database when it is built, and whether
 * its PostgreSQL URL is empty then decides the words and URLs it hands out. The audit reads
 * matches and games, holds them against the replays on disk and the ledger of sent results, then
 * lets go of the database and compares live ratings with a recompute. It gathers problems instead
 * of stopping at the first. A WorkerProcess owns one child and its folder, and its pid drops to -1
 * once the child is reaped.
 */
#include "support/fault_ladder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ladder/db/database.h"
#include "ladder/versions/replay_zstd.h"
#include "server/ladder_process.h"
#include "support/postgres_server.h"

namespace slotladder::testing {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A file that cannot be opened reads as empty, with no error; game_processes needs this for
// processes that end while /proc is being listed.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

FaultLadder::FaultLadder(const std::string& db_kind, const std::string& postgres_url) {
  data_ = fresh_folder("fault");
  // An empty postgres_url_ is how the other methods recognise SQLite, so it is filled only for
  // PostgreSQL: with the caller's URL, or with a new database on the shared server.
  if (db_kind == "postgresql")
    postgres_url_ = postgres_url.empty() ? shared_postgres_server().new_database() : postgres_url;
  else if (db_kind != "sqlite")
    throw std::runtime_error("no database kind " + db_kind);
}

FaultLadder::~FaultLadder() {
  std::error_code ignored;
  fs::remove_all(data_, ignored);
}

std::vector<std::string> FaultLadder::db_words() const {
  if (postgres_url_.empty()) return {};
  return {"--db", postgres_url_};
}

std::string FaultLadder::database_url(const std::string& data_seen) const {
  // Only SQLite's file lives in the data folder, so data_seen has no effect on a PostgreSQL URL.
  return postgres_url_.empty() ? (data_seen.empty() ? data_ : data_seen) + "/ladder.db" : postgres_url_;
}

std::string FaultLadder::token(const std::string& role, const std::string& name) const {
  std::vector<std::string> words = {"admin", "token", "--data", data_, "--role", role, "--name", name};
  auto db = db_words();
  words.insert(words.end(), db.begin(), db.end());
  auto text = trimmed(run_ladder(words));
  // rfind from position 0 tests the prefix alone, so a message that merely mentions "sl_" further
  // on still throws.
  if (text.rfind("sl_", 0) != 0) throw std::runtime_error("slotladder admin token printed no token: " + text);
  return text;
}

std::vector<std::string> FaultLadder::serve_words(const std::vector<std::string>& extra) const {
  auto words = db_words();
  words.insert(words.end(), extra.begin(), extra.end());
  return words;
}

std::vector<std::string> audit_ladder(const FaultLadder& ladder, const std::map<std::int64_t, SentResult>& ledger,
                                      const std::string& data_seen) {
  std::vector<std::string> problems;
  auto say = [&](const std::string& line) { problems.push_back(line); };
  const std::string data = data_seen.empty() ? ladder.data() : data_seen;
  auto db = open_database(ladder.database_url(data_seen));

  // Every match: its games whole, or none.
  struct Stored {
    std::string kind, state;
    bool logged = false;
    std::vector<SqlRow> games;
  };
  std::map<std::int64_t, Stored> matches;
  for (const auto& row : db->query("SELECT id, kind, state, log_seq FROM matches"))
    matches[row.integer(0)] = {row.text(1), row.text(2), row[3].has_value(), {}};
  // The order matters: the ledger check below takes games[0] and games[1] as the games with index
  // 0 and 1.
  for (const auto& row : db->query("SELECT match_id, game_index, status, replay, id FROM games ORDER BY match_id, game_index")) {
    auto at = matches.find(row.integer(0));
    if (at == matches.end()) {
      say("game " + row.text(4) + " belongs to no match");
      continue;
    }
    at->second.games.push_back(row);
  }
  for (const auto& [id, m] : matches) {
    std::string name = "match " + std::to_string(id) + " (" + m.kind + ", " + m.state + ")";
    std::set<std::int64_t> indexes;
    for (const auto& g : m.games)
      if (!indexes.insert(g.integer(1)).second) say(name + " has game " + g.text(1) + " twice");
    // An unfinished match may own neither games nor a log place; the counts further down hold only
    // for done ones.
    if (m.state != "done") {
      if (!m.games.empty()) say(name + " is not done but has " + std::to_string(m.games.size()) + " games");
      if (m.logged) say(name + " is not done but has a place in the match log");
      continue;
    }
    if (m.kind == "validation") {
      if (m.games.empty() || m.games.size() > 2) say(name + " has " + std::to_string(m.games.size()) + " games");
      continue;
    }
    // Comparing the whole set catches a missing index as well as a foreign one: {0} and {0, 2}
    // both fail. A repeat such as 0, 1, 1 passes here and is caught by the insert above.
    if (indexes != std::set<std::int64_t>{0, 1}) say(name + " is done with " + std::to_string(m.games.size()) + " games");
    if (!m.logged) say(name + " is done with no place in the match log");
  }
  // Without the NULL filter, all matches outside the log would form one group and look like a
  // clash.
  for (const auto& row : db->query("SELECT log_seq, COUNT(*) FROM matches WHERE log_seq IS NOT NULL GROUP BY log_seq "
                                   "HAVING COUNT(*) > 1"))
    say("the match log's place " + row.text(0) + " is taken by " + row.text(1) + " matches");

  // Every stored replay is on disk.
  fs::path replays = fs::path(data) / "replays";
  for (const auto& [id, m] : matches)
    for (const auto& g : m.games)
      if (g[3] && !fs::exists(replays / *g[3]))
        say("match " + std::to_string(id) + " game " + g.text(1) + ": its replay " + *g[3] + " is missing");

  // Every acknowledged result: present once, as sent, with its replays.
  for (const auto& [id, sent] : ledger) {
    // An entry with nothing but lost leases was never acknowledged, so the store owes it nothing.
    if (sent.accepted + sent.duplicates == 0) continue;
    std::string name = "acknowledged match " + std::to_string(id);
    // Duplicates are no problem, as a result may be sent again when its answer got lost; two
    // acceptances mean it was counted twice.
    if (sent.accepted > 1) say(name + " was accepted " + std::to_string(sent.accepted) + " times");
    auto at = matches.find(id);
    if (at == matches.end() || at->second.state != "done") {
      say(name + " is not done in the store");
      continue;
    }
    const auto& games = at->second.games;
    // This must come before the loop below, which indexes two games without looking at the size.
    if (static_cast<int>(games.size()) != sent.games) {
      say(name + " has " + std::to_string(games.size()) + " games stored, " + std::to_string(sent.games) + " sent");
      continue;
    }
    if (at->second.kind == "validation") continue;
    for (int i = 0; i < 2; ++i) {
      const auto& g = games[static_cast<std::size_t>(i)];
      if (g.integer(2) != sent.statuses[i])
        say(name + " game " + std::to_string(i) + ": status " + g.text(2) + " stored, " +
            std::to_string(sent.statuses[i]) + " sent");
      if (!sent.replays) continue;
      if (!g[3]) {
        say(name + " game " + std::to_string(i) + ": its replay was sent but none is stored");
        continue;
      }
      auto file = replays / *g[3];
      // A missing file has been reported already. The expected text is simulated_replay's, so a
      // ledger that claims replays must come from workers that sent exactly that text.
      if (fs::exists(file) && decompress_replay(read_file(file), 1 << 20) != simulated_replay(id, i))
        say(name + " game " + std::to_string(i) + ": its replay file holds another game's");
    }
  }

  // The live ratings are what the match log gives, to the last bit.
  struct Live {
    double rating, rd, volatility;
    std::int64_t games;
  };
  std::map<std::string, Live> live;
  for (const auto& row : db->query("SELECT sha, rating, rd, volatility, games FROM versions WHERE activated IS NOT NULL"))
    live[row.text(0)] = {row.real(1), row.real(2), row.real(3), row.integer(4)};
  // Lets go of the database before another process opens it for the recompute; `live` is already
  // filled.
  db.reset();
  std::vector<std::string> words = {"admin", "recompute", "--data", data};
  auto more = ladder.db_words();
  words.insert(words.end(), more.begin(), more.end());
  int status = 0;
  std::istringstream lines(run_ladder(words, &status));
  if (status != 0) say("slotladder admin recompute ended with status " + std::to_string(status));
  std::string line;
  std::size_t seen = 0;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    // w1 to w4 swallow the label words between the values. The numbers stay text for strtod, and
    // as they are compared exactly, recompute must print enough digits to give back the same
    // double (17 significant ones do).
    std::string sha, w1, w2, w3, w4, rating, rd, volatility;
    std::int64_t games = 0;
    in >> sha >> w1 >> rating >> w2 >> rd >> w3 >> volatility >> w4 >> games;
    auto at = live.find(sha);
    if (at == live.end()) {
      say("recompute rates " + sha + ", which is not active");
      continue;
    }
    ++seen;
    const Live& l = at->second;
    if (std::strtod(rating.c_str(), nullptr) != l.rating || std::strtod(rd.c_str(), nullptr) != l.rd ||
        std::strtod(volatility.c_str(), nullptr) != l.volatility || games != l.games)
      say("version " + sha + ": recompute gives `" + line + "`, live is rating " + std::to_string(l.rating) + " rd " +
          std::to_string(l.rd) + " games " + std::to_string(l.games));
  }
  // Finds versions that recompute left out: with 5 live and 4 matched lines, no single line above
  // would show it.
  if (seen != live.size())
    say("recompute rated " + std::to_string(seen) + " versions of " + std::to_string(live.size()));
  return problems;
}

WorkerProcess::WorkerProcess(const std::string& url, const std::string& token, const std::string& name,
                             const std::vector<std::string>& extra, const std::vector<std::string>& wrapper) {
  root_ = "/tmp/slotladder-worker-XXXXXX";
  // mkdtemp writes the chosen name into root_ itself and makes the folder with mode 0700; 0711
  // then lets other users pass through to a path they know, without listing the folder.
  if (!::mkdtemp(root_.data())) throw std::runtime_error("cannot make a worker's folder");
  ::chmod(root_.c_str(), 0711);
  cache_ = root_ + "/cache";
  // The wrapper's words come first, so argv[0] is the wrapper when there is one and the ladder
  // program otherwise.
  std::vector<std::string> words = wrapper;
  for (const auto& w : {kLadder, std::string("worker"), std::string("--server"), url, std::string("--token"), token,
                        std::string("--name"), name, std::string("--cache"), cache_})
    words.push_back(w);
  words.insert(words.end(), extra.begin(), extra.end());
  std::string log_path = root_ + "/stderr";
  // Read before the fork, because in the child getpid() would give the child's own pid.
  const pid_t test = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    die_with_test(test);
    int null = ::open("/dev/null", O_RDWR);
    int err = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and static destructors copied
    // from the test process, and wait() reports the 127.
    _exit(127);
  }
}

WorkerProcess::~WorkerProcess() {
  // The child goes first, so that it no longer writes into the folder being removed.
  kill_now();
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

void WorkerProcess::kill_now() {
  // The guard is vital: kill() with pid -1 signals every process the user may signal, and with 0
  // the test's own process group.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Once the child has been reaped no signal is sent and the answer is -1, even if an earlier call
// returned its real status.
int WorkerProcess::stop(double seconds) {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  return wait(seconds);
}

int WorkerProcess::wait(double seconds) {
  if (pid_ <= 0) return -1;
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so the deadline is looked at about
  // every 20 ms.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= until) {
      kill_now();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  // Death by a signal also gives -1, the same as a timeout or a child already reaped.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WorkerProcess::log() const { return read_file(root_ + "/stderr"); }

std::vector<int> WorkerProcess::game_processes() const {
  std::vector<int> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    int pid = std::atoi(name.c_str());
    // The worker's own command line holds the cache folder too, so it would count itself as a
    // game.
    if (pid == pid_) continue;
    // Arguments in cmdline are separated by NUL bytes, which std::string keeps; the cache path
    // lies within one argument, so a plain search finds it.
    if (read_file(entry.path() / "cmdline").find(cache_) != std::string::npos) found.push_back(pid);
  }
  return found;
}

LadderCounts count_ladder(const FaultLadder& ladder) {
  auto db = open_database(ladder.database_url());
  LadderCounts c;
  // COUNT(*) without GROUP BY gives one row even for an empty table, so row 0 exists.
  c.done_matches = db->query("SELECT COUNT(*) FROM matches WHERE state = 'done'")[0].integer(0);
  c.games = db->query("SELECT COUNT(*) FROM games")[0].integer(0);
  return c;
}

}  // namespace slotladder::testing
