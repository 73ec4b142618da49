// efprintf, the progress output: one whole text per call, written out before
// it returns, or nothing at all when silent.
#include "channel/log.h"

#include <gtest/gtest.h>

#include "common/pipe_support.h"

namespace slotduel {
namespace {

using testing::Pipe;

// Formats text through a Log and an OutStream into a real pipe, then compares what arrives.
// Because take() never waits, unflushed text shows up as missing output instead of a hang.
class Efprintf : public ::testing::Test {
 protected:
  // Must stay first: members initialise in declaration order, and out needs the open write_end.
  Pipe pipe;
  OutStream out{pipe.write_end};
  Log log{out};
};

TEST_F(Efprintf, WritesTheWholeTextAndFlushes) {
  efprintf(log, "%d={%d,%s}%%\n", 255, -1, std::string("K(zero)"));
  EXPECT_EQ(pipe.take(), "255={-1,K(zero)}%\n");
  EXPECT_EQ(out.pending, 0u);
  efprintf(log, "no arguments\n");
  efprintf(log, "%s and %s\n", "", "x");
  EXPECT_EQ(pipe.take(), "no arguments\n and x\n");
}

TEST_F(Efprintf, SilentWritesNothing) {
  const Log silent{out, true};
  efprintf(silent, "Exception: %s\n", "Native.Error");
  efprintf(silent, "%d %d %d %s\n", 1, 2, 3, "four");
  efprintf(silent, "plain\n");
  EXPECT_EQ(out.pending, 0u);
  EXPECT_EQ(pipe.take(), "");
  // Shows the shared stream still works, so the empty result above comes from the silent flag.
  efprintf(log, "loud\n");
  EXPECT_EQ(pipe.take(), "loud\n");
}

TEST_F(Efprintf, LongTextGoesOutInPiecesInOrder) {
  std::string a, b;
  for (int i = 0; i < 3000; ++i) a += static_cast<char>('a' + i % 26);
  for (int i = 0; i < 7000; ++i) b += static_cast<char>('0' + i % 10);
  // Makes 3000 + 7000 + 4 = 10004 bytes, which must fit in the pipe because nothing reads until
  // the call returns.
  efprintf(log, "<%s|%s>\n", a, b);
  EXPECT_EQ(pipe.take(), "<" + a + "|" + b + ">\n");
  EXPECT_EQ(out.pending, 0u);
}

TEST_F(Efprintf, FormatToLeavesTheTextPending) {
  format_to(out, "%d\n", 7);
  EXPECT_EQ(pipe.take(), "");
  flush(out);
  EXPECT_EQ(pipe.take(), "7\n");
}

}  // namespace
}  // namespace slotduel
