// The two writers to player programs over real pipes: a full pipe, a pipe
// whose reader has gone, and silence. Neither writer lets a failure out.
#include "channel/writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/pipe_support.h"

namespace slotduel {
namespace {

using testing::Pipe;

// A log over a temporary file, read back whole.
class LogFile {
 public:
  LogFile() : file_(std::tmpfile()), stream_{fileno(file_)} {}
  ~LogFile() { std::fclose(file_); }
  Log log(bool silent = false) { return {stream_, silent}; }
  std::string text() {
    std::string content;
    std::rewind(file_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) content.append(buffer, n);
    return content;
  }

 private:
  std::FILE* file_;
  OutStream stream_;
};


// Fills the pipe to the last byte; returns what it holds.
std::string fill(const Pipe& pipe) {
  int flags = fcntl(pipe.write_end, F_GETFL);
  fcntl(pipe.write_end, F_SETFL, flags | O_NONBLOCK);
  std::string all;
  const std::string chunk(4096, 'f');
  while (write(pipe.write_end, chunk.data(), chunk.size()) > 0) all += chunk;
  while (write(pipe.write_end, "f", 1) > 0) all += 'f';
  fcntl(pipe.write_end, F_SETFL, flags);
  return all;
}

TEST(Writers, NonBlockingKeepsWhatAFullPipeRefusesInOrderUpTo4096Bytes) {
  Pipe pipe;
  std::string held = fill(pipe);
  LogFile log;
  OutStream target{pipe.write_end};
  // Texts of 6 bytes: 682 of them fit in the 4096 bytes, the rest are dropped.
  std::string kept;
  std::string reports;
  for (int i = 0; i < 700; ++i) {
    char text[8];
    std::snprintf(text, sizeof text, "%05d\n", i);
    output_string_safe(log.log(), target, text);
    if (i < 682) kept += text;
    reports += "Exception: Sys_blocked_io\n";
  }
  EXPECT_EQ(log.text(), reports);
  EXPECT_EQ(target.pending, 4092u);
  // Once the player reads, the kept texts go out first, in order.
  EXPECT_EQ(pipe.take(), held);
  output_string_safe(log.log(), target, "end\n");
  EXPECT_EQ(pipe.take(), kept + "end\n");
  EXPECT_EQ(log.text(), reports);
}

TEST(Writers, BlockingWaitsForTheReader) {
  Pipe pipe;
  std::string held = fill(pipe);
  LogFile log;
  OutStream target{pipe.write_end};
  std::string read;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    read = pipe.take();
  });
  output_string_blocking_safe(log.log(), target, "1\nI\n0\n");
  reader.join();
  read += pipe.take();
  EXPECT_EQ(read, held + "1\nI\n0\n");
  EXPECT_EQ(log.text(), "");
}

void marker(int) {}

TEST(Writers, ReaderGoneIsReportedAsBrokenPipeByBoth) {
  using WriterFn = void (*)(const Log&, OutStream&, std::string_view);
  for (WriterFn writer : {&output_string_safe, &output_string_blocking_safe}) {
    // Were the signal not ignored during the write, it would end the tests.
    struct sigaction mine {
    }, old{}, after{};
    mine.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &mine, &old);
    Pipe pipe;
    pipe.close_read();
    LogFile log;
    OutStream target{pipe.write_end};
    writer(log.log(), target, "1\nI\n0\n");
    writer(log.log(), target, "2\n0\nzero\n");
    sigaction(SIGPIPE, &old, &after);
    EXPECT_EQ(after.sa_handler, SIG_DFL);
    EXPECT_EQ(log.text(), "Exception: Sys_error(\"Broken pipe\")\nException: Sys_error(\"Broken pipe\")\n");
    EXPECT_EQ(target.pending, 15u);  // kept, for the exit flush to offer once more
  }
}

TEST(Writers, NonBlockingPutsTheBrokenPipeDispositionBack) {
  struct sigaction mine {
  }, old{}, after{};
  mine.sa_handler = marker;
  sigaction(SIGPIPE, &mine, &old);
  Pipe pipe;
  LogFile log;
  OutStream target{pipe.write_end};
  output_string_safe(log.log(), target, "1\nI\n0\n");
  sigaction(SIGPIPE, &old, &after);
  EXPECT_EQ(after.sa_handler, marker);
  EXPECT_EQ(pipe.take(), "1\nI\n0\n");
}

TEST(Writers, SilentReportsNothing) {
  Pipe full, gone;
  fill(full);
  gone.close_read();
  LogFile log;
  OutStream to_full{full.write_end};
  OutStream to_gone{gone.write_end};
  output_string_safe(log.log(true), to_full, "1\nI\n0\n");
  output_string_safe(log.log(true), to_gone, "1\nI\n0\n");
  output_string_blocking_safe(log.log(true), to_gone, "1\nI\n0\n");
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace slotduel
