// A failure thrown by a route becomes one JSON answer: its status, an error a
// person can act on, and for an unavailable database the wait to retry.
#include <gtest/gtest.h>

#include "ladder/db/database.h"
#include "ladder/server/api_error.h"
#include "ladder/server/http_plumbing.h"
#include "ladder/store/store_failure.h"
#include "ladder/versions/upload_failure.h"

namespace slotladder {
namespace {

// Ready-made exceptions go into answer_failure, and the tests read back the status, header and
// JSON body it writes into an httplib::Response; no server or database is started. Failures
// answered with 4xx or 500 share one table and must carry no Retry-After. The two answers that
// invite another attempt, 503 and 507, must repeat the wait given as the last argument, in the
// header and in the body. The last test stands apart and checks body_cap, whose result depends on
// the method, the path and three sizes.
TEST(FailureAnswer, EachFailureHasItsStatus) {
  using DK = DatabaseFailure::Kind;
  using SK = StoreFailure::Kind;
  using UK = UploadFailure::Kind;
  struct Case {
    const char* what;
    std::exception_ptr failure;
    int status;
  };
  // The kinds that answer with a wait, unavailable and full, are left out because the loop demands
  // that Retry-After be absent. Different kinds may share a status: a lost lease, a frozen ladder
  // and a database conflict all give 409.
  const Case cases[] = {
      {"a refused request", std::make_exception_ptr(bad_request("bad")), 400},
      {"a missing token", std::make_exception_ptr(unauthorized("who")), 401},
      {"a store's forbidden", std::make_exception_ptr(StoreFailure(SK::forbidden, "not yours")), 403},
      {"a store's not found", std::make_exception_ptr(StoreFailure(SK::not_found, "none")), 404},
      {"a lost lease", std::make_exception_ptr(StoreFailure(SK::conflict, "lost")), 409},
      {"a frozen ladder", std::make_exception_ptr(StoreFailure(SK::frozen, "frozen")), 409},
      {"an invalid result", std::make_exception_ptr(StoreFailure(SK::invalid, "two games")), 400},
      {"an archive with ..", std::make_exception_ptr(UploadFailure(UK::bad_name, "../x")), 400},
      {"an upload over its cap", std::make_exception_ptr(UploadFailure(UK::too_large, "big")), 413},
      {"an archive too large once unpacked", std::make_exception_ptr(UploadFailure(UK::unpacked_too_large, "big")), 413},
      {"an archive of too many files", std::make_exception_ptr(UploadFailure(UK::too_many_files, "many")), 413},
      {"the server's own folder", std::make_exception_ptr(UploadFailure(UK::storage, "disk")), 500},
      {"a database conflict", std::make_exception_ptr(DatabaseFailure(DK::conflict, "unique")), 409},
      {"a database error", std::make_exception_ptr(DatabaseFailure(DK::other, "syntax")), 500},
      {"anything else", std::make_exception_ptr(std::runtime_error("boom")), 500},
  };
  for (const auto& c : cases) {
    httplib::Response res;
    // A wait of 5 is passed for every case, so the header check below proves that it is ignored
    // for these failures.
    answer_failure(res, c.failure, 5);
    EXPECT_EQ(res.status, c.status) << c.what;
    auto body = Json::parse(res.body);
    // The empty default makes a missing "error" fail just as an empty one does.
    EXPECT_FALSE(body.value("error", "").empty()) << c.what;
    EXPECT_FALSE(res.has_header("Retry-After")) << c.what;
  }
}

TEST(FailureAnswer, AnUnavailableDatabaseSaysWhenToRetry) {
  httplib::Response res;
  answer_failure(res, std::make_exception_ptr(DatabaseFailure(DatabaseFailure::Kind::unavailable, "gone")), 7);
  EXPECT_EQ(res.status, 503);
  EXPECT_EQ(res.get_header_value("Retry-After"), "7");
  auto body = Json::parse(res.body);
  EXPECT_EQ(body["retry_after"], 7);
  // The exception says only "gone", so the advice to try again has to come from answer_failure.
  EXPECT_NE(body["error"].get<std::string>().find("try again"), std::string::npos);
}

// A full disk, under the data folder or under the database: 507, which says
// so, and when to try again (room may be made meanwhile).
TEST(FailureAnswer, AFullDiskSaysSoAndWhenToRetry) {
  for (auto failure : {std::make_exception_ptr(UploadFailure(UploadFailure::Kind::no_space, "replays: ENOSPC")),
                       std::make_exception_ptr(DatabaseFailure(DatabaseFailure::Kind::full, "disk full"))}) {
    httplib::Response res;
    answer_failure(res, failure, 7);
    EXPECT_EQ(res.status, 507);
    EXPECT_EQ(res.get_header_value("Retry-After"), "7");
    auto body = Json::parse(res.body);
    EXPECT_EQ(body["retry_after"], 7);
    // For the first failure the word cannot come from the exception, whose text is "replays:
    // ENOSPC"; the answer must supply it.
    EXPECT_NE(body["error"].get<std::string>().find("full"), std::string::npos) << res.body;
  }
}

TEST(FailureAnswer, BodyCapsByCall) {
  EXPECT_EQ(body_cap("GET", "/api/leaderboard", 10, 1000, 100), 0u);
  EXPECT_EQ(body_cap("POST", "/api/lease", 10, 1000, 100), 10u);
  // The same three sizes give exactly 10 for a lease, but an upload must be allowed more than
  // 1000.
  EXPECT_GT(body_cap("POST", "/api/versions", 10, 1000, 100), 1000u);
  // A result carries replays, but never a version's upload.
  EXPECT_GT(body_cap("POST", "/api/result", 10, 10 << 20, 1 << 20), std::size_t{1} << 20);
  // With 1 MiB as the last size and 10 MiB as the one before it, the cap must fall strictly
  // between 1048576 and 10485760 bytes.
  EXPECT_LT(body_cap("POST", "/api/result", 10, 10 << 20, 1 << 20), std::size_t{10} << 20);
}

// Brotli is never chosen (the library's is far too slow for live answers);
// gzip is, unless refused with q=0.
TEST(FailureAnswer, TheEncodingServedIsGzipWhenAcceptedAndNeverBrotli) {
  const struct {
    const char* accept;
    const char* served;
  } cases[] = {
      {"gzip, deflate, br, zstd", "gzip"},  // a browser
      {"br", ""},
      {"br;q=1.0, GZIP;q=0.5", "gzip"},
      {"gzip;q=0", ""},
      {"gzip; q=0.000", ""},
      {"gzip;q=0.1", "gzip"},
      {"x-gzip, identity", ""},
      {"", ""},
      {",,;", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(served_encoding(c.accept), c.served) << c.accept;
}

}  // namespace
}  // namespace slotladder
