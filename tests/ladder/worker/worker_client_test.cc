// The worker's client rules against a fake ladder over loopback: retries
// with backoff, the server's Retry-After, a result kept until the server has
// it and resent safely, and leases read as untrusted input.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ladder/versions/sha256.h"
#include "ladder/worker/api_client.h"
#include "ladder/worker/lease.h"
#include "ladder/worker/retry.h"
#include "ladder/worker/worker.h"
#include "worker/fake_ladder.h"

namespace slotladder {
namespace {

using testing::FakeLadder;
using testing::ScriptedAnswer;

// Without a server's wait the delay is the first one doubled per attempt: attempt 4 gives 0.5 * 2
// * 2 * 2 = 4, and attempt 7 would give 32 but is held at the cap of 30. Attempt 1000 checks that
// a long outage does not overflow the doubling. A wait named by the server replaces the backoff
// altogether, even when it is 0 or above the policy's cap, and has its own ceiling: 3600 becomes
// 600.
TEST(WorkerRetry, DelayDoublesUpToItsCapAndTakesTheServersWord) {
  struct Case {
    int attempt;
    std::optional<double> retry_after;
    double delay;
  };
  RetryPolicy policy{0.5, 30};
  for (auto c : std::vector<Case>{{1, {}, 0.5}, {2, {}, 1}, {4, {}, 4}, {7, {}, 30}, {1000, {}, 30},
                                  {3, 5.0, 5}, {1, 0.0, 0}, {1, 3600.0, 600}})
    EXPECT_DOUBLE_EQ(retry_delay(policy, c.attempt, c.retry_after), c.delay) << c.attempt;
}

// Spaces around the number are tolerated. A sign, a fraction, the date form HTTP also allows, and
// a number too large to hold all give no value rather than an error or a clamped one, and
// retry_delay then falls back on its own doubling.
TEST(WorkerRetry, RetryAfterIsWholeSeconds) {
  struct Case {
    const char* header;
    std::optional<double> seconds;
  };
  for (auto c : std::vector<Case>{{"3", 3.0}, {" 7 ", 7.0}, {"0", 0.0}, {"", {}}, {"-1", {}}, {"1.5", {}},
                                  {"Wed, 21 Oct 2015 07:28:00 GMT", {}}, {"99999999999999999999", {}}})
    EXPECT_EQ(retry_after_seconds(c.header), c.seconds) << c.header;
}

// Real hashes of the one-byte contents "a" and "b", so a fake ladder serving exactly those bytes
// under them passes the client's hash check, and serving anything else fails it.
const std::string kShaA = sha256_hex("a");
const std::string kShaB = sha256_hex("b");

// A well-formed lease, built anew on each call, so a test may spoil its copy without touching
// another's. Version A is first and B second, and the tests below rely on that order.
Json lease_json(const std::string& kind = "rated") {
  return Json{{"match", 7},         {"lease", "L7"},   {"deadline", 1e9},
              {"lease_seconds", 120}, {"kind", kind}, {"seed", 42},
              {"versions", {{{"version", kShaA}, {"bot", "a"}, {"cmd", "./a"}},
                            {{"version", kShaB}, {"bot", "b"}, {"cmd", "./b"}}}}};
}

TEST(WorkerLease, NothingQueuedSaysHowLongToWait) {
  double retry_after = 0;
  // A null match is the normal answer of an empty queue, so it yields no lease instead of
  // throwing, and the wait goes out through the pointer.
  EXPECT_FALSE(lease_from_json(Json{{"match", nullptr}, {"retry_after", 2}}, &retry_after));
  EXPECT_EQ(retry_after, 2);
  auto lease = lease_from_json(lease_json());
  ASSERT_TRUE(lease);
  EXPECT_EQ(lease->match, 7);
  EXPECT_EQ(lease->seed, 42u);
  EXPECT_EQ(lease->versions[1].version, kShaB);
}

// The hash becomes a folder name in the cache: nothing else passes.
TEST(WorkerLease, MalformedOrHostileLeasesAreRefused) {
  // Each entry breaks one thing: the hash's form, the number of versions for a rated match, the
  // seed's range, the kind, a missing lease token, or the type of the match number. The hash must
  // match as a whole, since a valid one followed by "/x" would still lead to another path.
  std::vector<std::function<void(Json&)>> spoil = {
      [](Json& j) { j["versions"][0]["version"] = "../../../../etc"; },
      [](Json& j) { j["versions"][0]["version"] = std::string(64, 'A'); },
      [](Json& j) { j["versions"][0]["version"] = kShaA + "/x"; },
      [](Json& j) { j["versions"].push_back(j["versions"][0]); },
      [](Json& j) { j["versions"].erase(1); },
      [](Json& j) { j["versions"] = Json::array(); },
      [](Json& j) { j["seed"] = -1; },
      [](Json& j) { j["seed"] = 1e30; },
      [](Json& j) { j["kind"] = "exhibition"; },
      [](Json& j) { j.erase("lease"); },
      [](Json& j) { j["match"] = "7"; },
  };
  for (std::size_t i = 0; i < spoil.size(); ++i) {
    auto j = lease_json();
    spoil[i](j);
    EXPECT_THROW(lease_from_json(j), Json::exception) << i << ": " << j.dump();
  }
  // The single version refused above for a rated match is accepted here, so the count has to be
  // checked against the kind.
  auto validation = lease_json("validation");
  validation["versions"].erase(1);
  EXPECT_TRUE(lease_from_json(validation));
}

ApiClientOptions client_options(const std::string& url, double timeout = 5) {
  ApiClientOptions o;
  o.server = url;
  o.token = "sl_test";
  o.worker_name = "w";
  // Waits of 0.02, 0.04, 0.08, 0.16 and then 0.2 seconds keep the retrying tests short.
  o.retry = {0.02, 0.2};
  o.timeout_seconds = timeout;
  return o;
}

MatchReport report(std::int64_t match = 3) {
  MatchReport r;
  r.match = match;
  r.lease = "L" + std::to_string(match);
  r.played = true;
  r.games = {Json{{"game", 0}}, Json{{"game", 1}}};
  // Replays go by game index, and the second is absent on purpose: the upload must leave out the
  // replay1 part, not send an empty one.
  r.replays = {std::string("zst0"), std::nullopt};
  return r;
}

TEST(WorkerClient, ResultIsSentUntilTheServerHasItExactlyOnce) {
  struct Case {
    const char* name;
    std::vector<ScriptedAnswer> script;
    std::optional<ResultAnswer> answer;  // none: refused for good
    std::size_t calls;
  };
  // Once its script is used up the fake ladder takes results normally, so the calls expected are
  // the answers worth retrying plus one: two 503s make three calls. A 409 or 401 is final and must
  // stop at the first call.
  std::vector<Case> cases = {
      {"plain", {}, ResultAnswer::accepted, 1},
      {"database unavailable", {{503, R"({"error": "down", "retry_after": 0})", "0"}}, ResultAnswer::accepted, 2},
      {"twice unavailable", {{503, "{}", ""}, {503, "{}", ""}}, ResultAnswer::accepted, 3},
      // Taken, but the answer came after the worker stopped waiting: the
      // resend is a duplicate, which is as good as accepted.
      {"answer lost", {{200, "", "", 1.0}}, ResultAnswer::duplicate, 2},
      {"lease lost", {{409, R"({"error": "the lease expired"})"}}, ResultAnswer::lease_lost, 1},
      {"bad token", {{401, R"({"error": "unknown token"})"}}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    FakeLadder ladder;
    ladder.script("result", c.script);
    // The timeout of 0.4 s has to stay below the 1.0 s by which the "answer lost" script holds its
    // answer back; with a longer one the client would get that answer and never resend.
    ApiClient client(client_options(ladder.url(), 0.4));
    if (c.answer) {
      EXPECT_EQ(client.send_result(report()), *c.answer) << c.name;
    } else {
      try {
        client.send_result(report());
        // Without this a send that wrongly succeeds would throw nothing and the case would pass.
        ADD_FAILURE() << c.name;
      } catch (const ApiRefused& refused) {
        EXPECT_EQ(refused.status, 401) << c.name;
        EXPECT_NE(std::string(refused.what()).find("unknown token"), std::string::npos) << refused.what();
      }
    }
    EXPECT_EQ(ladder.result_calls().size(), c.calls) << c.name;
    auto results = ladder.results();
    // Requests made and results kept are counted apart: the resent duplicate shows two calls but
    // one result, while a lost lease or a bad token leaves none.
    ASSERT_EQ(results.size(), c.answer && *c.answer != ResultAnswer::lease_lost ? 1u : 0u) << c.name;
    if (!results.empty()) {
      EXPECT_EQ(results[0].result.at("outcome"), "played");
      EXPECT_EQ(results[0].result.at("games").size(), 2u);
      EXPECT_EQ(results[0].files.at("replay0"), "zst0");
      EXPECT_FALSE(results[0].files.count("replay1"));
    }
  }
}

TEST(WorkerClient, UnavailableServerIsAskedAgainNoSoonerThanItsRetryAfter) {
  FakeLadder ladder;
  ladder.script("result", {{503, R"({"error": "database unavailable"})", "1"}});
  ApiClient client(client_options(ladder.url()));
  EXPECT_EQ(client.send_result(report()), ResultAnswer::accepted);
  auto calls = ladder.result_calls();
  ASSERT_EQ(calls.size(), 2u);
  // The client's own first wait would be 0.02 s, so a gap near one second can come only from the
  // header. The bound is 0.9 to leave room for timing error.
  EXPECT_GE(std::chrono::duration<double>(calls[1] - calls[0]).count(), 0.9);
}

TEST(WorkerClient, ResultWaitsForAServerThatIsDownAndIsGivenUpOnlyWhenStopped) {
  int port;
  std::string url;
  {
    // Started only to learn a free port. Once it is destroyed nothing answers there, and the later
    // ladder takes the same port, so the client's address stays right.
    FakeLadder gone;
    url = gone.url();
    port = std::stoi(url.substr(url.rfind(':') + 1));
  }
  std::optional<ResultAnswer> answer;
  ApiClient client(client_options(url, 0.5));
  std::thread sender([&] { answer = client.send_result(report(9)); });
  // Long enough for several failed attempts: if each fails at once, the first four waits add up to
  // 0.3 s.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  FakeLadder back(port);
  // The sender thread writes the answer, so it must be joined before the answer is read.
  sender.join();
  EXPECT_EQ(answer, ResultAnswer::accepted);
  ASSERT_EQ(back.results().size(), 1u);
  EXPECT_EQ(back.results()[0].result.at("match"), 9);

  std::atomic<bool> stop{false};
  auto options = client_options(url, 0.5);
  options.stop = [&] { return stop.load(); };
  // Ten refusals outlast the stop at 200 ms: their waits come to about 1.5 s, so the send cannot
  // succeed first and hide a stop that was ignored.
  back.script("result", {{503, "{}", ""}, {503, "{}", ""}, {503, "{}", ""}, {503, "{}", ""}, {503, "{}", ""},
                         {503, "{}", ""}, {503, "{}", ""}, {503, "{}", ""}, {503, "{}", ""}, {503, "{}", ""}});
  ApiClient stopping(options);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  EXPECT_THROW(stopping.send_result(report(10)), ApiStopped);
  stopper.join();
}

WorkerOptions worker_options(const std::string& url, const std::string& cache) {
  WorkerOptions o;
  o.server = url;
  o.token = "sl_test";
  o.cache_dir = cache;
  o.retry_first = 0.02;
  o.retry_max = 0.2;
  o.timeout_seconds = 2;
  return o;
}

// Open to others' passage, as a cache's folders must be for a sandbox
// started by root.
struct TempFolder {
  // mkdtemp fills in the X's in place and makes the folder with mode 0700, hence the chmod to let
  // other users pass through.
  std::string path = [] {
    std::string p = "/tmp/ladder-worker-test-XXXXXX";
    if (!mkdtemp(p.data())) throw std::runtime_error("mkdtemp");
    chmod(p.c_str(), 0711);
    return p;
  }();
  ~TempFolder() { std::filesystem::remove_all(path); }
};

// No match limit is set, so only the refused token can make run_worker return.
TEST(Worker, RefusedTokenEndsTheWorker) {
  FakeLadder ladder;
  ladder.script("lease", {{401, R"({"error": "unknown token"})"}});
  TempFolder cache;
  auto outcome = run_worker(worker_options(ladder.url(), cache.path + "/cache"));
  EXPECT_EQ(outcome.end, WorkerEnd::unauthorized);
  EXPECT_NE(outcome.message.find("unknown token"), std::string::npos) << outcome.message;
}

// The small game program beside the worker's executable plays its games
// when it can be run and nothing is preloaded (which a static program would
// not load); otherwise the worker's own executable does.
TEST(Worker, GameProgramIsTheOneBesideWhenItCanBeRun) {
  struct Case {
    const char* name;
    const char* beside;  // what is at slotladder-game: a file's mode, "folder" or nothing
    bool preloaded;
    bool chosen;
  };
  // The folder case matters because a directory normally carries execute bits too, so testing
  // those alone would choose it.
  for (const auto& c : {Case{"executable", "0755", false, true}, Case{"missing", nullptr, false, false},
                        Case{"not executable", "0644", false, false}, Case{"a folder", "folder", false, false},
                        Case{"preloaded", "0755", true, false}}) {
    TempFolder bin;
    auto own = bin.path + "/slotladder", beside = bin.path + "/" + kGameExecutable;
    if (c.beside && std::string(c.beside) == "folder") {
      std::filesystem::create_directory(beside);
    } else if (c.beside) {
      std::ofstream(beside) << "#!/bin/sh\n";
      // The mode is read in base 8; read as decimal, 0755 would set quite different bits.
      chmod(beside.c_str(), static_cast<mode_t>(std::stoi(c.beside, nullptr, 8)));
    }
    EXPECT_EQ(default_game_program(own, c.preloaded), c.chosen ? beside : own) << c.name;
  }
}

// Root's sandbox runs as nobody, who must reach the cached versions: a
// cache behind a closed folder would fail every match, so the worker says
// so once and stops.
TEST(Worker, CacheTheSandboxCannotReachStopsTheWorkerAtOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "only a sandbox started by root runs as nobody";
  FakeLadder ladder;
  TempFolder closed;
  // Root itself can still create the cache in here, so the fault would not show until a player is
  // started as nobody.
  chmod(closed.path.c_str(), 0700);
  auto outcome = run_worker(worker_options(ladder.url(), closed.path + "/cache"));
  EXPECT_EQ(outcome.end, WorkerEnd::failed);
  EXPECT_NE(outcome.message.find(closed.path), std::string::npos) << outcome.message;
  EXPECT_NE(outcome.message.find("o+x"), std::string::npos) << outcome.message;
}

// A version that cannot be had whole is this machine's failure: reported
// as such (the server re-queues the match), never as a game lost.
TEST(Worker, VersionThatCannotBeFetchedWholeIsAWorkerFailure) {
  struct Case {
    const char* name;
    std::string served;  // the bytes served as version A ("" : none, 404)
    const char* why;
  };
  for (const auto& c : std::vector<Case>{{"other bytes", "not a", "SHA-256"}, {"missing", "", "no such version"}}) {
    FakeLadder ladder;
    // Served under A's hash but with bytes that do not match it, so the download succeeds and only
    // the hash check can catch it.
    if (!c.served.empty()) ladder.add_upload(kShaA, "a", c.served);
    ladder.add_upload(kShaB, "b", "b");
    ladder.queue_lease(lease_json());
    TempFolder cache;
    auto options = worker_options(ladder.url(), cache.path + "/cache");
    // A failed match counts towards this limit too, which is why the worker still ends as stopped
    // with nothing played.
    options.max_matches = 1;
    auto outcome = run_worker(options);
    EXPECT_EQ(outcome.end, WorkerEnd::stopped) << c.name << ": " << outcome.message;
    EXPECT_EQ(outcome.played, 0) << c.name;
    EXPECT_EQ(outcome.failures, 1) << c.name;
    auto results = ladder.results();
    ASSERT_EQ(results.size(), 1u) << c.name;
    EXPECT_EQ(results[0].result.at("outcome"), "worker_failure") << c.name;
    EXPECT_TRUE(results[0].result.at("games").empty()) << c.name;
    auto error = results[0].result.at("error").get<std::string>();
    EXPECT_NE(error.find(kShaA), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace slotladder

namespace slotladder {
namespace {

// A result the server refuses is said in the worker's log, with its match
// and the server's reason, not dropped in silence.
TEST(Worker, RefusedResultIsLoggedWithItsMatchAndReason) {
  FakeLadder ladder;
  ladder.add_upload(kShaB, "b", "b");
  ladder.queue_lease(lease_json());  // version A is missing: a worker failure to report
  ladder.script("result", {{409, R"({"error": "the lease expired at 12:00"})"}});
  TempFolder cache;
  auto options = worker_options(ladder.url(), cache.path + "/cache");
  options.max_matches = 1;
  std::mutex mutex;
  std::vector<std::string> lines;
  options.log = [&](const std::string& line) {
    // Guards the list should the worker log from several threads; it is read without the lock only
    // after run_worker has returned.
    std::lock_guard lock(mutex);
    lines.push_back(line);
  };
  run_worker(options);
  auto match = "match " + std::to_string(lease_json().at("match").get<std::int64_t>());
  bool said = false;
  // One single line must hold the match, the refusal and the reason, as pieces spread over several
  // lines could not be tied together in a busy log.
  for (const auto& line : lines)
    said |= line.find(match) != std::string::npos && line.find("refused") != std::string::npos &&
            line.find("the lease expired at 12:00") != std::string::npos;
  EXPECT_TRUE(said) << ::testing::PrintToString(lines);
}

}  // namespace
}  // namespace slotladder
