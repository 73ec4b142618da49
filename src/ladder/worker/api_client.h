// The worker's side of the ladder's HTTP API: lease, heartbeat, result and
// the download of a version's upload. Calls that do not reach the server,
// and calls it answers 503 (its database is unavailable) or 507 (its disk is
// full), are retried with backoff until they get an answer or the worker is
// stopped; a finished
// result is kept and sent again until the server has it. Sending a result
// twice is safe: the server answers a repeat as a duplicate and changes
// nothing, so a result whose answer was lost on the way is simply sent again.
//
// One client per thread (cpp-httplib's client keeps one connection).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "ladder/worker/lease.h"
#include "ladder/worker/retry.h"

namespace httplib {
class Client;
}

namespace slotladder {

struct ApiClientOptions {
  std::string server;  // "http://HOST:PORT"
  std::string token;
  std::string worker_name;
  RetryPolicy retry;
  double timeout_seconds = 30;
  std::int64_t max_download = std::int64_t{256} << 20;
  std::function<bool()> stop;  // true once the worker takes no new lease: ends the lease's waits
  // True once the worker gives up the matches it holds: ends the waits of
  // every other call (a result, a download). Unset: `stop` ends them too.
  std::function<bool()> abandon;
};

// The server refused a call for good: the status and its error text. 401 and
// 403 (the token) end the worker; others end what the call was for.
struct ApiRefused : std::runtime_error {
  ApiRefused(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

// The worker was stopped while a call waited to be retried.
struct ApiStopped : std::runtime_error {
  ApiStopped() : std::runtime_error("stopped") {}
};

struct Upload {
  std::string bytes;
  std::string kind;       // "file", "tar" or "zip"
  std::string file_name;  // the uploaded name
};

enum class ResultAnswer { accepted, duplicate, lease_lost };
enum class HeartbeatAnswer { extended, lease_lost, unreachable };

class ApiClient {
 public:
  explicit ApiClient(ApiClientOptions options);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  // The next match; empty when none is queued, with the wait the server
  // suggests in `retry_after`.
  std::optional<Lease> lease(double& retry_after);
  // One attempt: a heartbeat that fails is sent again at the next beat.
  HeartbeatAnswer heartbeat(std::int64_t match, const std::string& lease);
  // A refusal's reason (409: the lease lost, and why) goes to `refusal`.
  ResultAnswer send_result(const MatchReport& report, std::string* refusal = nullptr);
  // One attempt to give a lease back (the worker is stopping): true when
  // the server took it back, false when it could not be reached or no longer
  // held the match under this lease. A lease not given back runs out.
  bool release(std::int64_t match, const std::string& lease);
  Upload fetch_upload(const std::string& version);

  // Waits `seconds`, or less when the worker is stopped; false when stopped.
  bool pause(double seconds) const;
  bool stopped() const { return options_.stop && options_.stop(); }
  bool abandoned() const { return options_.abandon ? options_.abandon() : stopped(); }

 private:
  struct Reply;
  bool wait_unless_abandoned(double seconds) const;
  template <class Send>
  Reply call(const char* what, Send send, bool retry, bool leasing = false);

  ApiClientOptions options_;
  std::unique_ptr<httplib::Client> http_;
};

}  // namespace slotladder
