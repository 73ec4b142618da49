// A full data folder: the server runs on a small file system of its own (a
// tmpfs mounted in a private mount namespace) that the test fills up. New
// uploads and results are refused with 507 and a JSON error that says the
// data folder is full (with a retry hint: the workers keep their results);
// what was stored before stays, and once space is freed every kept result
// is taken, once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "ladder/worker/api_client.h"
#include "ladder/versions/replay_zstd.h"
#include "server/ladder_process.h"
#include "support/fault_ladder.h"

namespace slotladder::testing {
namespace {

using slotarena::Json;

// Writes zeros to `path` until the file system is full; the bytes written.
std::int64_t fill(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
  std::string zeros(1 << 16, '\0');
  std::int64_t written = 0;
  for (;;) {
    auto n = ::write(fd, zeros.data(), zeros.size());
    if (n <= 0) break;
    written += n;
  }
  int error = errno;
  ::close(fd);
  if (error != ENOSPC) throw std::runtime_error("filling " + path + " stopped with " + std::strerror(error));
  return written;
}

void expect_full(const httplib::Result& res, const std::string& what) {
  ASSERT_TRUE(res) << what << ": no answer";
  EXPECT_EQ(res->status, 507) << what << ": " << res->body;
  EXPECT_GT(std::atoi(res->get_header_value("Retry-After").c_str()), 0) << what;
  auto body = Json::parse(res->body);
  EXPECT_NE(body.value("error", "").find("full"), std::string::npos) << what << ": " << res->body;
  EXPECT_GT(body.value("retry_after", 0), 0) << what << ": " << res->body;
}

TEST(DiskFull, UploadsAndResultsAreRefusedAndNothingStoredIsLost) {
  FaultLadder ladder("sqlite");
  auto author = ladder.token("author", "alice");
  auto worker = ladder.token("worker", "fleet");
  // The data folder, tokens made, copied onto an 8 MiB tmpfs that only the
  // server's mount namespace sees.
  auto mount_point = fresh_folder("full");
  Launch launch;
  launch.wrapper = {"unshare", "-m", "sh", "-c",
                    "mount -t tmpfs -o size=8m,mode=0700 tmpfs \"$1\" && cp -a \"$2\"/. \"$1\"/ && shift 2 && "
                    "exec \"$@\"",
                    "sh", mount_point, ladder.data()};
  std::unique_ptr<LadderProcess> server;
  try {
    server = std::make_unique<LadderProcess>(mount_point, std::vector<std::string>{"--workers", "0"}, launch);
  } catch (const std::exception& e) {
    FAIL() << "cannot serve from a small tmpfs in a private mount namespace (this test needs root, or "
              "CAP_SYS_ADMIN, for unshare -m and mount): "
           << e.what();
  }
  // The server's view of its folder, from outside its namespace.
  std::string seen = "/proc/" + std::to_string(server->pid()) + "/root" + mount_point;
  const std::string url = "http://127.0.0.1:" + std::to_string(server->port());
  submit_versions(url, author, 4);

  SimulatedWorkersOptions o;
  o.url = url;
  o.token = worker;
  o.workers = 4;
  SimulatedWorkers workers(o);
  ASSERT_TRUE(workers.wait_for(60, 60));

  // This test leases a match and holds its result until the disk is full.
  ApiClientOptions mine;
  mine.server = url;
  mine.token = worker;
  mine.worker_name = "tester";
  ApiClient client(mine);
  double retry_after = 0;
  std::optional<Lease> lease;
  for (int i = 0; i < 100 && !(lease = client.lease(retry_after)); ++i) client.pause(0.05);
  ASSERT_TRUE(lease);
  auto filled = fill(seen + "/filler");
  EXPECT_GT(filled, 0);

  // A new upload, and a result with its replays: both refused, clearly.
  httplib::Client direct(url);
  httplib::MultipartFormDataItems upload{{"bot", "late", "", ""},
                                         {"cmd", "./bot.sh", "", ""},
                                         {"file", "#!/bin/sh\n# late\nexec cat\n", "bot.sh", ""}};
  expect_full(direct.Post("/api/versions", httplib::Headers{{"Authorization", "Bearer " + author}}, upload),
              "an upload");
  httplib::MultipartFormDataItems form{
      {"result", report_json(made_up_report(*lease, {3, 3})).dump(), "", "application/json"},
      {"replay0", compress_replay(simulated_replay(lease->match, 0)), "replay0.jsonl.zst", "application/zstd"},
      {"replay1", compress_replay(simulated_replay(lease->match, 1)), "replay1.jsonl.zst", "application/zstd"}};
  expect_full(direct.Post("/api/result", httplib::Headers{{"Authorization", "Bearer " + worker}}, form), "a result");
  // What was stored stays readable.
  auto board = direct.Get("/api/leaderboard");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->status, 200) << board->body;

  // Space again: the refused result and the workers' kept ones are taken.
  std::filesystem::remove(seen + "/filler");
  auto again = direct.Post("/api/result", httplib::Headers{{"Authorization", "Bearer " + worker}}, form);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200) << again->body;
  EXPECT_TRUE(workers.wait_for(workers.acknowledged() + 40, 60)) << "the workers did not come back";
  workers.stop();

  // Everything stored, before the disk filled and after, is there once; read
  // while the server still runs, since its file system goes with it.
  for (const auto& line : workers.refusals()) ADD_FAILURE() << "refused: " << line;
  auto ledger = workers.ledger();
  SentResult sent;
  sent.games = 2;
  sent.statuses[0] = sent.statuses[1] = 3;
  sent.replays = true;
  sent.accepted = 1;
  ledger[lease->match] = sent;
  // SQLite opens no path through a link, as /proc/PID/root is: the folder is
  // audited from a copy made while nothing writes to it.
  std::filesystem::remove_all(ladder.data());
  std::filesystem::copy(seen, ladder.data(), std::filesystem::copy_options::recursive);
  EXPECT_EQ(server->stop(), 0);
  for (const auto& line : audit_ladder(ladder, ledger)) ADD_FAILURE() << line;
  std::filesystem::remove(mount_point);
}

}  // namespace
}  // namespace slotladder::testing
