#include "channel/writers.h"

#include "channel/os.h"
#include "common/failure.h"

namespace slotduel {
namespace {

// A write to a program that has exited ends as the reported Sys_error
// "Broken pipe" instead of killing the referee.
void write_and_report(const Log& log, OutStream& target, std::string_view text) {
  os::BrokenPipeIgnored ignored;
  try {
    output_string(target, text);
    flush(target);
  } catch (const Failure& f) {
    efprintf(log, "Exception: %s\n", failure_text(f));
  }
}

}  // namespace

void output_string_safe(const Log& log, OutStream& target, std::string_view text) {
  // Never switched back: once is enough.
  if (!target.nonblocking) {
    os::set_nonblock(target.fd);
    target.nonblocking = true;
  }
  os::require_broken_pipe_signal();
  write_and_report(log, target, text);
}

void output_string_blocking_safe(const Log& log, OutStream& target, std::string_view text) {
  write_and_report(log, target, text);
}

}  // namespace slotduel
