// StreamSet: the streams a match opens over its players' pipes, and their
// descriptors. The set owns both: when it goes, every descriptor it was
// handed is closed and its streams freed, so a program may play any number
// of matches, one after another or in threads, each with a set of its own.
// Pending output is not written when the set goes; flush_all offers it (the
// exit flush of a program that ends with the match).
#pragma once

#include <deque>

#include "channel/in_stream.h"
#include "channel/out_stream.h"

namespace slotduel {

class StreamSet {
 public:
  StreamSet() = default;
  ~StreamSet();
  StreamSet(const StreamSet&) = delete;
  StreamSet& operator=(const StreamSet&) = delete;

  // A new stream over `fd`, which the set now owns. The stream lives as long
  // as the set.
  InStream& open_in_stream(int fd);
  OutStream& open_out_stream(int fd);

  // Offers every output stream's pending bytes once more, in the order the
  // streams were opened, ignoring failures.
  void flush_all();

 private:
  // Deques: the streams are handed out by reference, and their addresses
  // must not move as more are opened.
  std::deque<InStream> in_;
  std::deque<OutStream> out_;
};

}  // namespace slotduel
