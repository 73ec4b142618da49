// The buffered output stream over real pipes: when bytes go out, in what
// order, and what stays pending when a write fails.
#include <signal.h>

#include <gtest/gtest.h>

#include "channel/out_stream.h"
#include "common/failure.h"
#include "common/pipe_support.h"

namespace slotduel {
namespace {

using testing::Pipe;

// Takes a plain function pointer, so output_string and flush_only can both be passed. An action
// that throws nothing fails the test here, and the value returned then only satisfies the
// signature.
FailureKind kind_of_failure(void (*action)(OutStream&, std::string_view), OutStream& out, std::string_view text) {
  try {
    action(out, text);
  } catch (const Failure& f) {
    return f.kind;
  }
  ADD_FAILURE() << "no failure";
  return FailureKind::failure;
}

void flush_only(OutStream& out, std::string_view) { flush(out); }

class OutStreamTest : public ::testing::Test {
 protected:
  // Declared before the stream: members are initialised in declaration order, and the stream takes
  // its descriptor from this pipe.
  Pipe pipe;
  OutStream out{pipe.write_end};
};

TEST_F(OutStreamTest, ShortTextWaitsForFlush) {
  output_string(out, "1\nI\n0\n");
  EXPECT_EQ(out.pending, 6u);
  EXPECT_EQ(pipe.take(), "");
  flush(out);
  EXPECT_EQ(out.pending, 0u);
  EXPECT_EQ(pipe.take(), "1\nI\n0\n");
}

TEST_F(OutStreamTest, TextThatFillsTheBufferIsWrittenAtOnce) {
  // Shorter than the free space: kept. Exactly the free space: written.
  output_string(out, std::string(4095, 'a'));
  EXPECT_EQ(pipe.take(), "");
  // The 4096th byte leaves no free space, so everything goes out without a flush.
  output_string(out, "b");
  EXPECT_EQ(out.pending, 0u);
  EXPECT_EQ(pipe.take(), std::string(4095, 'a') + "b");
}

TEST_F(OutStreamTest, LongTextArrivesInOrder) {
  std::string received;
  std::thread reader = pipe.drain(received);
  std::string text;
  // The pattern repeats every 53 letters, which does not divide 4096, so a lost or swapped buffer
  // would change the text.
  for (int i = 0; i < 10000; ++i) text += static_cast<char>('A' + i % 53 % 26);
  output_string(out, "head:");
  output_string(out, text);
  // Two whole buffers went out on the way; the rest waits.
  EXPECT_EQ(out.pending, 5 + text.size() - 2 * 4096);
  flush(out);
  pipe.close_write();
  // The reader thread writes to the string until it is joined, so the comparison must come after.
  reader.join();
  EXPECT_EQ(received, "head:" + text);
}

TEST_F(OutStreamTest, FailedFlushKeepsTheBytesPendingAheadOfLaterText) {
  const std::size_t filled = pipe.fill();
  output_string(out, "hello");
  EXPECT_EQ(kind_of_failure(flush_only, out, ""), FailureKind::sys_blocked_io);
  EXPECT_EQ(out.pending, 5u);
  // Now 13 bytes wait, far below 4096, so this append does not touch the pipe, which is still
  // full.
  output_string(out, ", world\n");
  EXPECT_EQ(pipe.take().size(), filled);
  flush(out);
  EXPECT_EQ(pipe.take(), "hello, world\n");
}

TEST_F(OutStreamTest, FailedWriteWhileAppendingDropsTheRestOfTheText) {
  pipe.fill();
  output_string(out, "kept");
  // 4 + 5000 bytes exceed the buffer, which forces a write to the full pipe.
  EXPECT_EQ(kind_of_failure(output_string, out, std::string(5000, 'x')), FailureKind::sys_blocked_io);
  EXPECT_EQ(out.pending, 4u);
  pipe.take();
  flush(out);
  EXPECT_EQ(pipe.take(), "kept");
}

TEST_F(OutStreamTest, WriteWithoutReaderIsBrokenPipe) {
  // By default the signal would end the test process before the write could return its error.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  pipe.close_read();
  output_string(out, "1\nI\n0\n");
  try {
    flush(out);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& f) {
    EXPECT_EQ(failure_text(f), "Sys_error(\"Broken pipe\")");
  }
  EXPECT_EQ(out.pending, 6u);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
}  // namespace slotduel
