#include "frontend/exit.h"

#include "channel/os.h"
#include "channel/out_stream.h"

namespace slotduel {

void exit_program(int status) {
  os::ignore_broken_pipe_for_good();
  flush_all();
  os::end_process(status);
}

}  // namespace slotduel
