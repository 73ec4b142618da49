#include "channel/player_process.h"

#include "channel/os.h"

namespace slotduel {

PlayerLink open_process(const std::string& command) {
  os::ChildPipes pipes = os::start_command(command);
  return {open_in_stream(pipes.from_child), open_out_stream(pipes.to_child), pipes.pid};
}

PlayerLink open_program(const os::ProgramStart& program) {
  os::ChildPipes pipes = os::start_program(program);
  return {open_in_stream(pipes.from_child), open_out_stream(pipes.to_child), pipes.pid};
}

}  // namespace slotduel
