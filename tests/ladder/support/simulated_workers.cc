/*
 * Plays the part of ladder workers with threads of the test process, which lease matches and send
 * made-up results without running a game. Statuses and default replays are computed from the match
 * id, so an audit can work out again what should be stored. The constructor starts the threads, a
 * shared stop flag ends their loops, and stop() joins them. The ledger, refusals and times are
 * shared under one mutex. Two helpers prepare a server by submitting versions and waiting until
 * enough are listed.
 */
#include "support/simulated_workers.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "arena/store/run_json.h"
#include "ladder/versions/replay_zstd.h"

namespace slotladder::testing {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

std::vector<std::string> submit_versions(const std::string& url, const std::string& author, int count,
                                         const std::string& tag) {
  httplib::Client client(url);
  client.set_bearer_token_auth(author.c_str());
  client.set_read_timeout(30, 0);
  std::vector<std::string> shas;
  for (int v = 0; v < count; ++v) {
    // Tag and number go into the script as well as the name, so no two files of one call are
    // alike: tag "x" gives "b0x" with "# x0", then "b1x" with "# x1".
    httplib::MultipartFormDataItems form = {
        {"bot", "b" + std::to_string(v) + tag, "", ""},
        {"cmd", "./bot.sh", "", ""},
        {"file", "#!/bin/sh\n# " + tag + std::to_string(v) + "\nexec cat\n", "bot.sh", "application/octet-stream"}};
    auto res = client.Post("/api/versions", form);
    if (!res || res->status / 100 != 2)
      throw std::runtime_error("cannot submit a version: " + (res ? res->body : httplib::to_string(res.error())));
    shas.push_back(Json::parse(res->body).at("version").get<std::string>());
  }
  return shas;
}

bool wait_for_active(const std::string& url, std::size_t count, double seconds) {
  httplib::Client client(url);
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    auto res = client.Get("/api/leaderboard");
    // No answer or another status counts as "not yet", so this may be called while the server is
    // still starting. The count covers all listed versions, not just the caller's.
    if (res && res->status == 200 && Json::parse(res->body).at("versions").size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

Json made_up_record(std::int64_t game, const std::string& seat0, const std::string& seat1, int status) {
  slotarena::GameRecord r;
  r.game = game;
  r.status = status;
  r.verdict = status == 0 ? "both seats moved" : "made-up result";
  r.seats[0].name = seat0;
  r.seats[1].name = seat1;
  r.host = "simulated";
  r.start = r.end = "2026-01-01T00:00:00.000Z";
  return slotarena::record_json(r);
}

// For ids from 0 up both statuses lie in 1 to 7, never the 0 that validation games carry. Match 3
// gives 15 % 7 + 1 = 2 and 11 % 7 + 1 = 5.
std::pair<int, int> simulated_statuses(std::int64_t match) {
  return {1 + static_cast<int>((match * 5) % 7), 1 + static_cast<int>((match * 3 + 2) % 7)};
}

MatchReport made_up_report(const Lease& lease, std::pair<int, int> statuses) {
  MatchReport report;
  report.match = lease.match;
  report.lease = lease.token;
  report.played = true;
  // A lease must name at least one version; with a single one, front and back are the same. The
  // second game swaps the seats.
  const auto& a = lease.versions.front().version;
  const auto& b = lease.versions.back().version;
  if (lease.kind == "validation")
    report.games = {made_up_record(0, a, a, 0)};
  else
    report.games = {made_up_record(0, a, b, statuses.first), made_up_record(1, b, a, statuses.second)};
  return report;
}

std::string simulated_replay(std::int64_t match, int index) {
  return "{\"match\": " + std::to_string(match) + ", \"game\": " + std::to_string(index) + "}\n";
}

SimulatedWorkers::SimulatedWorkers(SimulatedWorkersOptions options) : options_(std::move(options)) {
  // Set before the first thread starts, since the threads read options_ without a lock.
  if (!options_.replay)
    options_.replay = [](std::int64_t match, int index) { return compress_replay(simulated_replay(match, index)); };
  for (int i = 0; i < options_.workers; ++i) threads_.emplace_back([this, i] { run(i); });
}

SimulatedWorkers::~SimulatedWorkers() { stop(); }

// May be called again: joined threads are no longer joinable, so the destructor can follow an
// explicit stop().
void SimulatedWorkers::stop() {
  stop_ = true;
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

bool SimulatedWorkers::wait_for(std::int64_t count, double seconds) const {
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (acknowledged_ < count) {
    if (Clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::map<std::int64_t, SentResult> SimulatedWorkers::ledger() const {
  std::lock_guard lock(mutex_);
  return ledger_;
}

std::vector<std::string> SimulatedWorkers::refusals() const {
  std::lock_guard lock(mutex_);
  return refusals_;
}

// Each thread adds its times only when its loop ends, so the figures are complete only after
// stop().
CallTimes SimulatedWorkers::times() const {
  std::lock_guard lock(mutex_);
  return times_;
}

void SimulatedWorkers::run(int index) {
  ApiClientOptions o;
  o.server = options_.url;
  o.token = options_.token;
  o.worker_name = options_.name + std::to_string(index);
  o.retry = options_.retry;
  o.timeout_seconds = options_.timeout_seconds;
  o.stop = [this] { return stop_.load(); };
  ApiClient client(o);
  auto refused = [&](const std::string& what) {
    std::lock_guard lock(mutex_);
    refusals_.push_back(what);
  };
  CallTimes mine;
  while (!stop_) {
    std::optional<Lease> lease;
    auto t0 = Clock::now();
    try {
      double retry_after = 0;
      lease = client.lease(retry_after);
      mine.leases.push_back(seconds_since(t0));
      if (!lease) {
        ++mine.empty_leases;
        // Waits the shorter of the two: a retry_after of 5 with an idle_pause of 0.2 pauses 0.2
        // seconds.
        client.pause(std::min(retry_after, options_.idle_pause));
        continue;
      }
    } catch (const ApiStopped&) {
      break;
    } catch (const ApiRefused& e) {
      refused(std::string("lease: ") + e.what());
      client.pause(0.1);
      continue;
    }
    SentResult sent;
    auto statuses = simulated_statuses(lease->match);
    MatchReport report = made_up_report(*lease, statuses);
    if (lease->kind == "validation") {
      sent.games = 1;
    } else {
      sent.statuses[0] = statuses.first;
      sent.statuses[1] = statuses.second;
      sent.games = 2;
      if (options_.replays) {
        report.replays = {options_.replay(lease->match, 0), options_.replay(lease->match, 1)};
        sent.replays = true;
      }
    }
    ResultAnswer answer;
    try {
      answer = client.send_result(report);
    } catch (const ApiStopped&) {
      // No answer came, so the ledger gets no entry, whether or not the server stored the result.
      break;
    } catch (const ApiRefused& e) {
      refused("result of match " + std::to_string(lease->match) + ": " + e.what());
      continue;
    }
    // Measured from before the lease call, so a round trip covers both lease and result.
    mine.round_trips.push_back(seconds_since(t0));
    if (answer == ResultAnswer::accepted) {
      ++accepted_;
      if (sent.replays) accepted_replays_ += 2;
    }
    if (options_.ledger) {
      std::lock_guard lock(mutex_);
      auto& entry = ledger_[lease->match];
      // A match can be leased again after a lost lease, so the counts are saved before `sent`
      // overwrites the entry and then put back with this answer added: accepted 1 followed by a
      // duplicate gives 1 and 1.
      int accepted = entry.accepted, duplicates = entry.duplicates, lost = entry.lease_lost;
      entry = sent;
      entry.accepted = accepted + (answer == ResultAnswer::accepted);
      entry.duplicates = duplicates + (answer == ResultAnswer::duplicate);
      entry.lease_lost = lost + (answer == ResultAnswer::lease_lost);
    }
    // Raised after the ledger entry is written, so when wait_for sees a count, a ledger being kept
    // already holds those results. Duplicates count as well.
    if (answer != ResultAnswer::lease_lost) ++acknowledged_;
  }
  std::lock_guard lock(mutex_);
  times_.leases.insert(times_.leases.end(), mine.leases.begin(), mine.leases.end());
  times_.round_trips.insert(times_.round_trips.end(), mine.round_trips.begin(), mine.round_trips.end());
  times_.empty_leases += mine.empty_leases;
}

}  // namespace slotladder::testing
