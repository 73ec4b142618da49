/*
 * Builds each stream inside its deque and then sets the descriptor there, so the caller's
 * reference is to the stored object. Input descriptors are closed before output ones.
 */
#include "channel/stream_set.h"

#include "channel/os.h"

namespace slotduel {

StreamSet::~StreamSet() {
  for (const InStream& in : in_) os::close_descriptor(in.fd);
  for (const OutStream& out : out_) os::close_descriptor(out.fd);
}

InStream& StreamSet::open_in_stream(int fd) {
  InStream& in = in_.emplace_back();
  in.fd = fd;
  return in;
}

OutStream& StreamSet::open_out_stream(int fd) {
  OutStream& out = out_.emplace_back();
  out.fd = fd;
  return out;
}

void StreamSet::flush_all() {
  for (OutStream& out : out_) flush_ignoring_failures(out);
}

}  // namespace slotduel
