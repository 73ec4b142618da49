/*
 * Starts a child through the os layer and wraps the referee's two pipe ends as streams of the
 * caller's StreamSet. Both ways of starting share link_to.
 */
#include "channel/player_process.h"

#include "channel/os.h"

namespace slotduel {
namespace {

PlayerLink link_to(StreamSet& streams, const os::ChildPipes& pipes) {
  return {streams.open_in_stream(pipes.from_child), streams.open_out_stream(pipes.to_child), pipes.pid};
}

}  // namespace

PlayerLink open_process(StreamSet& streams, const std::string& command) {
  return link_to(streams, os::start_command(command));
}

PlayerLink open_program(StreamSet& streams, const os::ProgramStart& program) {
  return link_to(streams, os::start_program(program));
}

}  // namespace slotduel
