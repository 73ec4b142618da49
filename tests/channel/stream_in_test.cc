// The buffered input stream over real pipes: the line scan, the unlimited
// line read and the carriage-return rule of input_line.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstring>

#include "channel/in_stream.h"
#include "common/failure.h"
#include "common/pipe_support.h"

namespace slotduel {
namespace {

using testing::Pipe;

// Every line of `bytes` by `read`, until End_of_file.
template <class Read>
std::vector<std::string> all_lines(const std::string& bytes, Read read) {
  Pipe pipe;
  std::thread writer = pipe.feed(bytes);
  InStream in{pipe.read_end};
  std::vector<std::string> lines;
  for (;;) {
    try {
      lines.push_back(read(in));
    } catch (const Failure& f) {
      EXPECT_EQ(f.kind, FailureKind::end_of_file);
      break;
    }
  }
  writer.join();
  return lines;
}

using Lines = std::vector<std::string>;

TEST(InStream, InputLineRemovesOneTrailingCarriageReturn) {
  struct Case {
    std::string bytes;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\r\r\n", {"a\r"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {"\r", {""}},
      {"a\rb\n", {"a\rb"}},
      {"\ra\n", {"\ra"}},
      {"abc", {"abc"}},
      {"abc\r", {"abc"}},
      {"a\n\r", {"a", ""}},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(all_lines(c.bytes, input_line), c.lines) << ::testing::PrintToString(c.bytes);
  }
  // The raw read keeps the carriage returns.
  EXPECT_EQ(all_lines("a\r\n\r", input_raw_line), (Lines{"a\r", "\r"}));
}

TEST(InStream, LinesOfAnyLengthAcrossBufferRefills) {
  Lines expected;
  std::string bytes;
  // Lengths 0..199 cross the 4096-byte buffer boundary many times; then lines
  // longer than the buffer, one of exactly its size, and an unterminated one.
  for (int n = 0; n < 200; ++n) expected.push_back(std::string(static_cast<std::size_t>(n), static_cast<char>('a' + n % 26)));
  for (std::size_t n : {4095u, 4096u, 4097u, 8192u, 10000u}) expected.push_back(std::string(n, 'x') + "y");
  expected.push_back(std::string(5000, 'z'));
  for (std::size_t i = 0; i < expected.size(); ++i) bytes += expected[i] + (i + 1 < expected.size() ? "\n" : "");
  EXPECT_EQ(all_lines(bytes, input_line), expected);
}

TEST(InStream, ScanFindsLinesWithoutConsuming) {
  Pipe pipe;
  pipe.write_all("ab\ncd");
  pipe.close_write();
  InStream in{pipe.read_end};
  EXPECT_EQ(input_scan_line(in), 3);
  EXPECT_EQ(input_scan_line(in), 3);
  EXPECT_EQ(input_raw_line(in), "ab");
  // No line feed before the end of file: minus the bytes buffered.
  EXPECT_EQ(input_scan_line(in), -2);
  EXPECT_EQ(input_raw_line(in), "cd");
  EXPECT_EQ(input_scan_line(in), 0);
  EXPECT_THROW(input_raw_line(in), Failure);
}

TEST(InStream, ScanOfAFullBufferWithoutLineFeed) {
  Pipe pipe;
  // Consumed bytes do not count: after "x\n" the next line of 4095 bytes and
  // its line feed still fit, once moved to the front.
  std::thread writer = pipe.feed("x\n" + std::string(4095, 'a') + "\n" + std::string(5000, 'b') + "\n");
  InStream in{pipe.read_end};
  EXPECT_EQ(input_raw_line(in), "x");
  EXPECT_EQ(input_scan_line(in), 4096);
  EXPECT_EQ(input_raw_line(in), std::string(4095, 'a'));
  EXPECT_EQ(input_scan_line(in), -4096);
  EXPECT_EQ(input_raw_line(in), std::string(5000, 'b'));
  writer.join();
}

TEST(InStream, WouldBlockKeepsWhatIsBuffered) {
  Pipe pipe;
  ::fcntl(pipe.read_end, F_SETFL, ::fcntl(pipe.read_end, F_GETFL) | O_NONBLOCK);
  InStream in{pipe.read_end};
  pipe.write_all("ab");
  try {
    input_scan_line(in);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(f.kind, FailureKind::sys_blocked_io);
  }
  pipe.write_all("c\nd\n");
  EXPECT_EQ(input_scan_line(in), 4);
  EXPECT_EQ(input_line(in), "abc");
  EXPECT_EQ(input_line(in), "d");
}

TEST(InStream, ReadErrorIsSysErrorWithTheSystemText) {
  Pipe pipe;
  // Reading the write end of a pipe fails with EBADF.
  InStream in{pipe.write_end};
  try {
    input_line(in);
    FAIL() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(failure_text(f), "Sys_error(\"" + std::string(std::strerror(EBADF)) + "\")");
  }
}

}  // namespace
}  // namespace slotduel
