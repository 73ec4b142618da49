// The progress log: the stream every text of the referee goes to, and whether
// output is silent. efprintf is the one way texts reach it.
#pragma once

#include <string_view>

#include "channel/out_stream.h"
#include "common/format.h"

namespace slotduel {

struct Log {
  OutStream& out;
  bool silent = false;
};

// Progress output: formats, appends and flushes at once, so each call's whole
// text is out before it returns. When silent, nothing at all happens: not
// even the arguments' printed forms are computed.
template <class... Args>
void efprintf(const Log& log, std::string_view format, const Args&... args) {
  if (log.silent) return;
  format_to(log.out, format, args...);
  flush(log.out);
}

}  // namespace slotduel
