// The ladder's soak: simulated workers on loopback lease matches from a real
// `slotladder serve` on SQLite and report results with two replays each, as
// fast as the server takes them, for a long time (30 minutes by default).
// Every sample prints the server's resident memory, the WAL's size and the
// data folder's; the end says whether memory stayed flat, whether the WAL
// stayed bounded, and whether the folder grew by what was stored: the
// replays by exactly the bytes sent, the database by a steady amount per
// result. Run by bench/ladder/soak (not by the tests):
//   slotladder_soak_bench [MINUTES=30] [WORKERS=8] [SAMPLE_SECONDS=30]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ladder/versions/replay_zstd.h"
#include "server/ladder_process.h"
#include "support/fault_ladder.h"

namespace {

using namespace slotladder;
using namespace slotladder::testing;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kVersions = 16;

// A replay of a few hundred turns, as repetitive as real ones.
std::string replay_lines() {
  // The text is the same on every call; turn 1, for example, gives seat 1, move value 1 and
  // "ms":0.1.
  std::string text;
  for (int turn = 1; turn <= 300; ++turn)
    text += "{\"turn\":" + std::to_string(turn) + ",\"seat\":" + std::to_string(turn % 2) +
            ",\"move\":[\"card\",\"I\"," + std::to_string(turn % 256) + "],\"ms\":0." + std::to_string(turn % 97) +
            "}\n";
  return text;
}

double mib(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

// An error reads as 0 instead of throwing, so a sample can be taken while the WAL file does not
// exist.
std::uintmax_t file_bytes(const fs::path& p) {
  std::error_code ec;
  auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

struct FolderSize {
  std::uintmax_t bytes = 0;
  std::uintmax_t files = 0;
};

// The server may be writing during the walk. An error in opening or advancing the iterator ends
// the walk with what was counted so far, so a replays folder that does not exist yet counts as 0
// bytes.
FolderSize folder_size(const fs::path& p) {
  FolderSize size;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(p, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code e;
    if (it->is_regular_file(e)) {
      size.bytes += it->file_size(e);
      ++size.files;
    }
  }
  return size;
}

// A field of /proc/PID/FILE, in KiB: "VmRSS:" of status, or "Anonymous:"
// of smaps_rollup (the heap's share of the resident memory; the rest is the
// program's and the libraries' pages, which do not grow).
long proc_kib(pid_t pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string word;
  while (in >> word)
    if (word == field) {
      long kib = 0;
      in >> kib;
      return kib;
    }
  return 0;
}

struct Sample {
  double t = 0;
  std::int64_t results = 0;
  std::int64_t replays = 0;  // replays stored (accepted with their result)
  long rss_kib = 0;
  long anonymous_kib = 0;
  std::uintmax_t db = 0, wal = 0, replay_bytes = 0, data = 0;
};

struct RssSpread {
  double min = 0, median = 0, max = 0;
};

RssSpread spread_of(std::vector<double> v) {
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = argc > 1 ? std::atof(argv[1]) : 30;
  int workers = argc > 2 ? std::atoi(argv[2]) : 8;
  double sample_seconds = argc > 3 ? std::atof(argv[3]) : 30;
  if (minutes <= 0 || workers < 1 || sample_seconds <= 0) {
    std::fprintf(stderr, "usage: slotladder_soak_bench [MINUTES=30] [WORKERS=8] [SAMPLE_SECONDS=30]\n");
    return 2;
  }
  try {
    FaultLadder folder("sqlite");
    const std::string& data = folder.data();
    LadderProcess ladder(data, {"--workers", "0", "--queue-target", "128", "--refit-every", "2000"});
    auto author = folder.token("author", "soak");
    auto worker = folder.token("worker", "soak");
    std::string url = "http://127.0.0.1:" + std::to_string(ladder.port());
    submit_versions(url, author, kVersions);
    const std::string replay = compress_replay(replay_lines());

    SimulatedWorkersOptions o;
    o.url = url;
    o.token = worker;
    o.workers = workers;
    o.name = "soak";
    o.replay = [&replay](std::int64_t, int) { return replay; };
    o.retry = {0.01, 0.5};
    o.idle_pause = 0.01;
    o.ledger = false;
    SimulatedWorkers simulated(o);

    std::printf("soak: %g minutes, %d simulated workers, SQLite, a sample every %g s; replay %zu bytes compressed\n",
                minutes, workers, sample_seconds, replay.size());
    std::printf("%8s %10s %8s %8s %9s %9s %9s %11s %10s\n", "t (s)", "results", "res/s", "RSS MiB", "anon MiB",
                "db MiB", "WAL MiB", "replays MiB", "data MiB");
    std::vector<Sample> samples;
    auto start = Clock::now();
    auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
    auto take = [&] {
      Sample s;
      s.t = std::chrono::duration<double>(Clock::now() - start).count();
      s.results = simulated.accepted();
      s.replays = simulated.accepted_replays();
      s.rss_kib = proc_kib(ladder.pid(), "status", "VmRSS:");
      s.anonymous_kib = proc_kib(ladder.pid(), "smaps_rollup", "Anonymous:");
      s.db = file_bytes(fs::path(data) / "ladder.db");
      s.wal = file_bytes(fs::path(data) / "ladder.db-wal");
      s.replay_bytes = folder_size(fs::path(data) / "replays").bytes;
      s.data = folder_size(data).bytes;
      double rate = samples.empty() ? 0
                                    : static_cast<double>(s.results - samples.back().results) /
                                          std::max(1e-9, s.t - samples.back().t);
      std::printf("%8.0f %10lld %8.0f %8.1f %9.1f %9.1f %9.1f %11.1f %10.1f\n", s.t, static_cast<long long>(s.results),
                  rate, s.rss_kib / 1024.0, s.anonymous_kib / 1024.0, mib(s.db), mib(s.wal), mib(s.replay_bytes),
                  mib(s.data));
      std::fflush(stdout);
      samples.push_back(s);
    };
    take();
    while (Clock::now() < end) {
      auto next = std::min(end, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(sample_seconds)));
      std::this_thread::sleep_until(next);
      take();
    }
    simulated.stop();
    // Results whose answers came after the last sample: stored all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    take();

    // Memory: the last third of the run against the second third (the
    // first third is the warm-up: caches, the queue, thread stacks). The
    // floor, the median and the peak each: a median alone hides swings that
    // grow, and a peak alone one lucky sample.
    std::size_t n = samples.size();
    std::vector<double> thirds[3];
    for (std::size_t i = 0; i < n; ++i)
      thirds[std::min<std::size_t>(2, 3 * i / n)].push_back(samples[i].rss_kib / 1024.0);
    const char* third_names[3] = {"first", "second", "last"};
    RssSpread spread[3];
    for (int i = 0; i < 3; ++i) {
      spread[i] = spread_of(thirds[i]);
      std::printf("RSS in the %-6s third: min %.1f, median %.1f, max %.1f MiB (%zu samples)\n", third_names[i],
                  spread[i].min, spread[i].median, spread[i].max, thirds[i].size());
    }
    auto within = [](double last, double middle) { return last <= middle * 1.10 + 4; };
    bool flat = within(spread[2].min, spread[1].min) && within(spread[2].median, spread[1].median) &&
                within(spread[2].max, spread[1].max);
    std::printf("memory: %s (the last third's min, median and max each within 10%% + 4 MiB of the second's; "
                "first %.1f MiB)\n",
                flat ? "FLAT" : "GROWS", samples.front().rss_kib / 1024.0);
    std::uintmax_t wal_peak = 0;
    for (const auto& s : samples) wal_peak = std::max(wal_peak, s.wal);
    bool wal_bounded = wal_peak <= std::max<std::uintmax_t>(64 << 20, samples.back().db / 4);
    std::printf("WAL: %s (peak %.1f MiB, %.1f MiB at the end; the database %.1f MiB)\n",
                wal_bounded ? "BOUNDED" : "GROWS", mib(wal_peak), mib(samples.back().wal), mib(samples.back().db));
    const Sample& first = samples.front();
    const Sample& final = samples.back();
    std::uintmax_t replay_growth = final.replay_bytes - first.replay_bytes;
    std::uintmax_t replay_expected = static_cast<std::uintmax_t>(final.replays - first.replays) * replay.size();
    std::printf("replays: grew %.2f MiB for %lld replays of %zu bytes stored = %.2f MiB: %s\n", mib(replay_growth),
                static_cast<long long>(final.replays - first.replays), replay.size(), mib(replay_expected),
                replay_growth == replay_expected ? "EXACT" : "DIFFERS");
    // The database (file and WAL together) per result, in the first and the
    // second half of the run: steady when it grows by what is stored.
    const Sample& half = samples[n / 2];
    auto per_result = [](const Sample& a, const Sample& b) {
      auto results = std::max<std::int64_t>(1, b.results - a.results);
      return (static_cast<double>(b.db + b.wal) - static_cast<double>(a.db + a.wal)) / static_cast<double>(results);
    };
    double early = per_result(first, half), late = per_result(half, final);
    bool steady = late <= early * 1.25 + 64;
    std::printf("database: %.0f bytes per result in the first half, %.0f in the second: %s\n", early, late,
                steady ? "STEADY" : "GROWS FASTER THAN WHAT IS STORED");
    std::uintmax_t other = final.data - final.replay_bytes - final.db - final.wal;
    std::printf("data folder: %.1f MiB = replays %.1f + database %.1f + WAL %.1f + versions and the rest %.2f; "
                "%lld results in %.0f s (%.0f/s)\n",
                mib(final.data), mib(final.replay_bytes), mib(final.db), mib(final.wal), mib(other),
                static_cast<long long>(final.results), final.t, static_cast<double>(final.results) / final.t);
    ladder.stop();
    return flat && wal_bounded && steady && replay_growth == replay_expected ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "soak: %s\n", e.what());
    return 1;
  }
}
