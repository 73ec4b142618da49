#include "channel/writers.h"

#include "channel/guarded_reader.h"
#include "channel/os.h"
#include "common/failure.h"
#include "common/format.h"

namespace slotduel {
namespace {

void write_and_report(OutStream& log, OutStream& target, std::string_view text) {
  try {
    output_string(target, text);
    flush(target);
  } catch (const Failure& f) {
    efprintf(log, "Exception: %s\n", failure_text(f));
  }
}

}  // namespace

void output_string_safe(OutStream& log, OutStream& target, std::string_view text) {
  // Never switched back: once is enough.
  if (!target.nonblocking) {
    os::set_nonblock(target.fd);
    target.nonblocking = true;
  }
  os::SignalHandler previous = os::ignore_broken_pipe();
  with_finally([&] { write_and_report(log, target, text); },
               [&] { os::restore_broken_pipe(previous); });
}

void output_string_blocking_safe(OutStream& log, OutStream& target, std::string_view text) {
  // The broken-pipe signal is ignored here too, so that a write to a program
  // that has exited ends as the reported Sys_error "Broken pipe" instead of
  // killing the referee. The disposition is put back afterwards: anything else
  // the process writes keeps the usual behaviour.
  os::SignalHandler previous = os::ignore_broken_pipe_if_any();
  with_finally([&] { write_and_report(log, target, text); },
               [&] { os::restore_broken_pipe(previous); });
}

}  // namespace slotduel
