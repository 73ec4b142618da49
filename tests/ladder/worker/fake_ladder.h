// A small ladder server for the worker's tests: the workers' calls of the
// API over real HTTP on loopback, with scripted answers. Leases are handed
// out from a queue; a test may script the answers to a call ahead of the
// real one (a 503, a delay longer than the client waits, a 409), slow the
// versions' downloads, and have leases run out as a real ladder's do.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace slotladder::testing {

using nlohmann::json;

struct ScriptedAnswer {
  ScriptedAnswer(int status = 200, std::string body = "", std::string retry_after = "", double delay = 0)
      : status(status), body(std::move(body)), retry_after(std::move(retry_after)), delay(delay) {}
  int status;
  std::string body;
  std::string retry_after;  // the header, when not empty
  double delay;             // seconds before answering
};

struct ReceivedResult {
  json result;
  std::map<std::string, std::string> files;  // replay0, replay1
};

class FakeLadder {
 public:
  // On `port` when given (a server that comes back), else on any free one.
  explicit FakeLadder(int port = 0) {
    server_.Post("/api/lease", [this](const httplib::Request& req, httplib::Response& res) {
      if (answer_scripted("lease", res)) return;
      std::lock_guard lock(mutex_);
      if (leases_.empty()) {
        res.set_content(R"({"match": null, "retry_after": 0})", "application/json");
        return;
      }
      lease_workers_.push_back(json::parse(req.body).value("worker", ""));
      const auto& lease = leases_.front();
      double length = lease.value("lease_seconds", 120.0);
      deadlines_[lease.at("lease").get<std::string>()] = {length, after(length)};
      res.set_content(lease.dump(), "application/json");
      leases_.pop_front();
    });
    server_.Post("/api/heartbeat", [this](const httplib::Request& req, httplib::Response& res) {
      if (answer_scripted("heartbeat", res)) return;
      std::lock_guard lock(mutex_);
      ++heartbeats_;
      auto lease = json::parse(req.body).at("lease").get<std::string>();
      if (ran_out(lease)) {
        res.status = 409;
        res.set_content(R"({"error": "the lease ran out"})", "application/json");
        return;
      }
      if (auto it = deadlines_.find(lease); it != deadlines_.end()) it->second.second = after(it->second.first);
      res.set_content(R"({"deadline": 1e9})", "application/json");
    });
    server_.Post("/api/result", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        call_times_.push_back(std::chrono::steady_clock::now());
      }
      // A scripted refusal leaves the result untouched; a scripted 200 only
      // delays the answer to a result the server has taken.
      double delay = 0;
      {
        std::lock_guard lock(mutex_);
        auto& queue = script_["result"];
        if (!queue.empty() && queue.front().status == 200) {
          delay = queue.front().delay;
          queue.pop_front();
        }
      }
      if (delay == 0 && answer_scripted("result", res)) return;
      std::unique_lock lock(mutex_);
      ReceivedResult got{json::parse(req.get_file_value("result").content), {}};
      for (const char* name : {"replay0", "replay1"})
        if (req.has_file(name)) got.files[name] = req.get_file_value(name).content;
      if (ran_out(got.result.at("lease").get<std::string>())) {
        res.status = 409;
        res.set_content(R"({"error": "the lease ran out"})", "application/json");
        return;
      }
      auto key = got.result.at("match").dump() + got.result.at("lease").get<std::string>();
      bool duplicate = !accepted_.insert(key).second;
      if (!duplicate) results_.push_back(got);
      res.set_content(duplicate ? R"({"accepted": false, "duplicate": true})" : R"({"accepted": true})",
                      "application/json");
      lock.unlock();
      if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    });
    server_.Get(R"(/api/versions/([0-9a-f]{64})/upload)", [this](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::duration<double>(upload_delay_.load()));
      std::lock_guard lock(mutex_);
      ++downloads_;
      auto it = uploads_.find(req.matches[1]);
      if (it == uploads_.end()) {
        res.status = 404;
        res.set_content(R"({"error": "no such version"})", "application/json");
        return;
      }
      res.set_header("X-Slotladder-File-Name", it->second.first);
      res.set_content(it->second.second, "application/octet-stream");
    });
    port_ = port;
    if (port == 0) port_ = server_.bind_to_any_port("127.0.0.1");
    else if (!server_.bind_to_port("127.0.0.1", port)) throw std::runtime_error("cannot bind the fake ladder");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FakeLadder() {
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Serves `bytes` as the upload of `sha` under `file_name`.
  void add_upload(const std::string& sha, const std::string& file_name, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    uploads_[sha] = {file_name, bytes};
  }
  void queue_lease(json lease) {
    std::lock_guard lock(mutex_);
    leases_.push_back(std::move(lease));
  }
  // Each version's download is answered `seconds` late.
  void delay_uploads(double seconds) { upload_delay_ = seconds; }
  // From now on a lease runs out as a real ladder's does: its length after
  // it was handed out or last heartbeat, and then its heartbeats and its
  // result are refused (409).
  void time_leases() {
    std::lock_guard lock(mutex_);
    timed_ = true;
  }
  // Leases that ran out (of those timed) by the time they were next heard of.
  int leases_run_out() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(run_out_.size());
  }

  // Answers the next calls of `call` ("lease", "heartbeat", "result") so,
  // in order, before answering as usual.
  void script(const std::string& call, std::vector<ScriptedAnswer> answers) {
    std::lock_guard lock(mutex_);
    for (auto& a : answers) script_[call].push_back(std::move(a));
  }

  std::vector<ReceivedResult> results() const {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::vector<std::chrono::steady_clock::time_point> result_calls() const {
    std::lock_guard lock(mutex_);
    return call_times_;
  }
  int heartbeats() const {
    std::lock_guard lock(mutex_);
    return heartbeats_;
  }
  int downloads() const {
    std::lock_guard lock(mutex_);
    return downloads_;
  }
  std::vector<std::string> lease_workers() const {
    std::lock_guard lock(mutex_);
    return lease_workers_;
  }

 private:
  bool answer_scripted(const std::string& call, httplib::Response& res) {
    ScriptedAnswer answer;
    {
      std::lock_guard lock(mutex_);
      auto& queue = script_[call];
      if (queue.empty()) return false;
      answer = queue.front();
      queue.pop_front();
    }
    if (answer.delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(answer.delay));
    res.status = answer.status;
    if (!answer.retry_after.empty()) res.set_header("Retry-After", answer.retry_after);
    res.set_content(answer.body, "application/json");
    return true;
  }

  using Clock = std::chrono::steady_clock;
  static Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  // Under mutex_: whether `lease` has run out (once it has, for good).
  bool ran_out(const std::string& lease) {
    if (!timed_) return false;
    auto it = deadlines_.find(lease);
    if (it != deadlines_.end() && Clock::now() > it->second.second) run_out_.insert(lease);
    return run_out_.count(lease) > 0;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::deque<json> leases_;
  std::map<std::string, std::deque<ScriptedAnswer>> script_;
  std::map<std::string, std::pair<std::string, std::string>> uploads_;
  std::set<std::string> accepted_;
  std::vector<ReceivedResult> results_;
  std::vector<std::chrono::steady_clock::time_point> call_times_;
  std::vector<std::string> lease_workers_;
  int heartbeats_ = 0;
  std::atomic<double> upload_delay_{0};
  bool timed_ = false;
  std::map<std::string, std::pair<double, Clock::time_point>> deadlines_;  // by lease: its length, its deadline
  std::set<std::string> run_out_;
  int downloads_ = 0;
};

}  // namespace slotladder::testing
