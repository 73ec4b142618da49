// The ladder's throughput over HTTP: 32 simulated workers on loopback lease
// matches from a real `slotladder serve` and report made-up results at once,
// as fast as the server takes them, on SQLite and on a real PostgreSQL
// server. Prints results per second and the lease-plus-result round trip's
// percentiles (targets: at least 1000 results/s, p99 at most 10 ms), and
// the CPU each result costs the server, the simulated workers and the
// PostgreSQL server's processes: on a shared machine the round trips wait
// for CPU, and the CPU per result is what the code decides.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "server/ladder_process.h"
#include "support/fault_ladder.h"
#include "support/postgres_server.h"

namespace {

using namespace slotladder::testing;
using Clock = std::chrono::steady_clock;

constexpr int kWorkers = 32;
constexpr int kVersions = 16;
constexpr std::int64_t kResults = 10000;

// A process's CPU time (user and system), seconds; 0 once it is gone.
double process_cpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field && i <= 15; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// This process's CPU time: the simulated workers.
double own_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The processes of the PostgreSQL server whose socket folder `url` names
// (they run in its data folder inside it), and their CPU time.
std::map<pid_t, double> postgres_cpu(const std::string& url) {
  std::map<pid_t, double> found;
  auto host = url.find("host=");
  if (host == std::string::npos) return found;
  std::string folder = url.substr(host + 5, url.find('&', host) - host - 5);
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code ec;
    auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", ec).string();
    if (ec || cwd.rfind(folder, 0) != 0) continue;
    pid_t pid = std::atoi(entry.path().filename().c_str());
    if (pid > 0) found[pid] = process_cpu(pid);
  }
  return found;
}

double postgres_cpu_since(const std::map<pid_t, double>& before, const std::string& url) {
  double spent = 0;
  for (const auto& [pid, cpu] : postgres_cpu(url)) {
    auto at = before.find(pid);
    spent += cpu - (at == before.end() ? 0 : at->second);
  }
  return spent;
}

double load_average() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

void measure(const std::string& kind, const std::string& postgres_url = "") {
  FaultLadder data(kind, postgres_url);
  LadderProcess ladder(data.data(), data.serve_words({"--workers", "0", "--queue-target", "128"}));
  auto author = data.token("author", "bench");
  auto worker = data.token("worker", "bench");
  std::string url = "http://127.0.0.1:" + std::to_string(ladder.port());
  submit_versions(url, author, kVersions);
  SimulatedWorkersOptions o;
  o.url = url;
  o.token = worker;
  o.workers = kWorkers;
  o.replays = false;
  o.retry = {0.01, 0.1};
  o.idle_pause = 0.01;
  o.ledger = false;
  auto start = Clock::now();
  double server_before = process_cpu(ladder.pid()), workers_before = own_cpu();
  auto postgres_before = postgres_cpu(postgres_url);
  SimulatedWorkers workers(o);
  if (!workers.wait_for(kResults, 600)) throw std::runtime_error("the results did not come in 10 minutes");
  workers.stop();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  double server_cpu = process_cpu(ladder.pid()) - server_before, workers_cpu = own_cpu() - workers_before;
  double database_cpu = postgres_cpu_since(postgres_before, postgres_url);
  for (const auto& line : workers.refusals()) std::fprintf(stderr, "refused: %s\n", line.c_str());
  auto round_trips = workers.times().round_trips;
  std::sort(round_trips.begin(), round_trips.end());
  auto at = [&](double q) { return round_trips[static_cast<std::size_t>(q * (round_trips.size() - 1))] * 1000; };
  std::printf("%-10s %d workers: %lld results in %.2f s = %.0f results/s; lease+result p50 %.2f ms, p99 %.2f ms\n",
              kind.c_str(), kWorkers, static_cast<long long>(round_trips.size()), seconds,
              static_cast<double>(round_trips.size()) / seconds, at(0.5), at(0.99));
  double per = 1e6 / static_cast<double>(round_trips.size());
  std::printf("%-10s CPU per result: server %.0f us, simulated workers %.0f us%s (load average %.1f)\n", "",
              server_cpu * per, workers_cpu * per,
              postgres_url.empty() ? "" : (", PostgreSQL " + std::to_string(static_cast<int>(database_cpu * per)) + " us").c_str(),
              load_average());
  std::fflush(stdout);
  ladder.stop();
}

}  // namespace

int main() {
  try {
    measure("sqlite");
    PostgresServer postgres;
    measure("postgresql", postgres.new_database());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "throughput bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
