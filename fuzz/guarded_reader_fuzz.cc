// The guarded line reader fed arbitrary chunks through a pipe, with reads
// between the writes and a tiny time budget, against a model of the line
// rules: a line must end within 4096 bytes of its start; one trailing
// carriage return is removed; an unterminated last line is "input line too
// long"; end of input with nothing left is End_of_file; nothing complete and
// nothing more coming in time is "input timed out"; a failure consumes
// nothing. The blocking reader is checked too where it cannot block.
//
// Input: operations, one byte each plus operands:
//   op % 5 == 0  write the next (byte) input bytes
//   op % 5 == 1  write one byte repeated (word) times
//   op % 5 == 2  a guarded read; bit 3 chooses a zero or a 0.5 ms budget
//   op % 5 == 3  close the writing end (end of input)
//   op % 5 == 4  a blocking read, when it cannot block
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "channel/guarded_reader.h"
#include "channel/in_stream.h"
#include "common/failure.h"
#include "fuzz_support.h"

namespace {

using slotduel::Failure;
using slotduel::FailureKind;

struct Outcome {
  std::optional<std::string> line;
  FailureKind kind = FailureKind::failure;
  std::string text;
  bool operator==(const Outcome&) const = default;
};

Outcome line_outcome(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return Outcome{std::move(line), FailureKind::failure, {}};
}

Outcome failure_outcome(FailureKind kind, std::string text = {}) { return Outcome{std::nullopt, kind, std::move(text)}; }

// What the guarded reader must give when `pending` holds every byte written
// and not yet consumed, all of it already in the pipe or the buffer.
Outcome guarded_model(std::string& pending, bool closed) {
  std::size_t feed = pending.find('\n');
  if (feed != std::string::npos && feed < slotduel::stream_buffer_size) {
    std::string line = pending.substr(0, feed);
    pending.erase(0, feed + 1);
    return line_outcome(std::move(line));
  }
  if (pending.size() >= slotduel::stream_buffer_size) return failure_outcome(FailureKind::failure, "input line too long");
  if (!closed) return failure_outcome(FailureKind::input_timed_out, "input timed out");
  if (pending.empty()) return failure_outcome(FailureKind::end_of_file);
  return failure_outcome(FailureKind::failure, "input line too long");
}

Outcome blocking_model(std::string& pending) {
  if (pending.empty()) return failure_outcome(FailureKind::end_of_file);
  std::size_t feed = pending.find('\n');
  std::string line = pending.substr(0, feed);
  pending.erase(0, feed == std::string::npos ? pending.size() : feed + 1);
  return line_outcome(std::move(line));
}

// libFuzzer's own timer (SIGALRM) must not interrupt the reader's wait: an
// interrupted wait is a failure of "select" by design, not a finding.
template <class Read>
Outcome outcome_of(Read read) {
  sigset_t alarm, previous;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  ::pthread_sigmask(SIG_BLOCK, &alarm, &previous);
  Outcome outcome;
  try {
    outcome = Outcome{read(), FailureKind::failure, {}};
  } catch (const Failure& f) {
    outcome = failure_outcome(f.kind, f.text + f.call);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return outcome;
}

void (*broken_pipe_disposition())(int) {
  struct sigaction current {};
  ::sigaction(SIGPIPE, nullptr, &current);
  return current.sa_handler;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int ends[2];
  FUZZ_CHECK(::pipe2(ends, O_CLOEXEC) == 0);
  int reader = ends[0], writer = ends[1];
  ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK);
  int capacity = ::fcntl(writer, F_GETPIPE_SZ);
  FUZZ_CHECK(capacity > 0);

  slotduel::InStream in{};
  in.fd = reader;
  std::string pending;  // written, not yet consumed
  bool closed = false;
  fuzz::Bytes bytes(data, size);

  auto write_all = [&](std::string_view chunk) {
    if (closed) return;
    // Never more than the pipe holds: the reader must find everything there.
    std::size_t room = static_cast<std::size_t>(capacity) > pending.size() ? capacity - pending.size() : 0;
    chunk = chunk.substr(0, room);
    while (!chunk.empty()) {
      ssize_t n = ::write(writer, chunk.data(), chunk.size());
      if (n <= 0) break;
      pending.append(chunk.data(), static_cast<std::size_t>(n));
      chunk.remove_prefix(static_cast<std::size_t>(n));
    }
  };

  while (!bytes.empty()) {
    std::uint8_t op = bytes.byte();
    switch (op % 5) {
      case 0: write_all(bytes.take(bytes.byte())); break;
      case 1: {
        char c = static_cast<char>(bytes.byte());
        write_all(std::string(bytes.word(), c));
        break;
      }
      case 2: {
        double budget = op & 8 ? 0.0005 : 0.0;
        slotduel::ReadBudget left{budget};
        auto before = broken_pipe_disposition();
        Outcome got = outcome_of([&] { return slotduel::input_line_safe(in, left); });
        Outcome want = guarded_model(pending, closed);
        FUZZ_CHECK(got == want, "guarded read: got %s (kind %d) \"%.60s\", want %s \"%.60s\"",
                   got.line ? "line" : "failure", static_cast<int>(got.kind),
                   got.line ? got.line->c_str() : got.text.c_str(), want.line ? "line" : "failure",
                   want.line ? want.line->c_str() : want.text.c_str());
        FUZZ_CHECK(broken_pipe_disposition() == before, "the broken-pipe disposition was not restored");
        // Only waiting costs time, and a read that finds its line waits not.
        if (got.line) FUZZ_CHECK(left.seconds_left == budget);
        FUZZ_CHECK(left.seconds_left <= budget);
        break;
      }
      case 3:
        if (!closed) ::close(writer);
        closed = true;
        break;
      case 4:
        // Blocking reads are safe only where a line end or the end of input
        // is there to stop them.
        if (closed || pending.find('\n') != std::string::npos) {
          Outcome got = outcome_of([&] { return slotduel::input_line(in); });
          Outcome want = blocking_model(pending);
          FUZZ_CHECK(got == want, "blocking read: got %s, want %s", got.line ? "line" : "failure",
                     want.line ? "line" : "failure");
        }
        break;
    }
    FUZZ_CHECK(in.start <= in.end && in.end <= slotduel::stream_buffer_size);
  }
  if (!closed) ::close(writer);
  ::close(reader);
  return 0;
}
