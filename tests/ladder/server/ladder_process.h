// The real `slotladder serve`, started by a test on a free loopback port in
// a fresh data folder, and stopped (SIGTERM, then waited for) at the end;
// and the admin command that makes its tokens. A fault test may kill it
// outright and start it again on the same port and data.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace slotladder::testing {

inline const std::string kLadder = SLOTLADDER_BINARY;

// In a child just forked by a test: the child is killed when the test
// process ends, however it ends. A server left behind by a test that crashed
// would otherwise hold the test runner's output pipe open, and the runner
// would wait for it without end. (The signal follows the death of the
// forking thread: the tests start their servers from their main thread.)
inline void die_with_test(pid_t test) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != test) _exit(127);  // the test ended before the call
}

inline std::string fresh_folder(const std::string& what) {
  auto base = std::filesystem::temp_directory_path() / ("slotladder-" + what + "-XXXXXX");
  std::string text = base.string();
  if (!mkdtemp(text.data())) throw std::runtime_error("cannot make a temporary folder");
  return text;
}

// Runs `slotladder words...` to its end; its standard output.
inline std::string run_ladder(const std::vector<std::string>& words, int* status = nullptr) {
  std::string command = kLadder;
  for (const auto& w : words) command += " '" + w + "'";
  FILE* out = popen((command + " 2>/dev/null").c_str(), "r");
  std::string text;
  char buffer[4096];
  while (auto n = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  int s = pclose(out);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  return text;
}

inline std::string make_token(const std::string& data, const std::string& role, const std::string& name) {
  auto text = run_ladder({"admin", "token", "--data", data, "--role", role, "--name", name});
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// How a fault test starts the server: on a given port (0: any free one),
// and through a wrapper that execs the server in the end (`unshare -m sh -c
// '... exec "$@"' sh`), so that the process the test signals is the server.
struct Launch {
  int port = 0;
  std::vector<std::string> wrapper;
};

class LadderProcess {
 public:
  // Starts `slotladder serve --data DATA --listen 127.0.0.1:PORT EXTRA...`
  // and reads the port from its first line. Its standard output is a pipe
  // that is closed once that line is read, as a log reader that went away
  // would leave it; with `errors_too`, its standard error goes there as well.
  LadderProcess(const std::string& data, const std::vector<std::string>& extra, const Launch& launch)
      : LadderProcess(data, extra, false, launch) {}
  LadderProcess(const std::string& data, const std::vector<std::string>& extra, bool errors_too = false,
                const Launch& launch = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> words = launch.wrapper;
    for (std::string w : {kLadder, std::string("serve"), std::string("--data"), data, std::string("--listen"),
                          "127.0.0.1:" + std::to_string(launch.port)})
      words.push_back(w);
    words.insert(words.end(), extra.begin(), extra.end());
    const pid_t test = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      die_with_test(test);
      dup2(out[1], 1);
      if (errors_too) dup2(out[1], 2);
      // As a shell would start it, whatever this test inherited.
      signal(SIGPIPE, SIG_DFL);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      std::vector<char*> argv;
      for (auto& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out[0], POLLIN, 0};
      if (poll(&p, 1, 1000) <= 0) continue;
      char c[256];
      auto n = read(out[0], c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    close(out[0]);
    auto colon = line.rfind(':', line.find("/api/"));
    if (line.find("serving http://") == std::string::npos || colon == std::string::npos) {
      stop();
      throw std::runtime_error("slotladder serve did not start: " + line);
    }
    port_ = std::stoi(line.substr(colon + 1));
  }
  ~LadderProcess() { stop(); }
  LadderProcess(const LadderProcess&) = delete;
  LadderProcess& operator=(const LadderProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // SIGKILL: the server ends where it stands, as in a crash.
  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int s = 0;
    waitpid(pid_, &s, 0);
    pid_ = -1;
    status_ = -1;
  }

  // SIGTERM and the exit status (-1 when it died by a signal).
  int stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int s = 0;
    waitpid(pid_, &s, 0);
    pid_ = -1;
    status_ = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
};

}  // namespace slotladder::testing
