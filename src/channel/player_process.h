// Starting a player program: a child process run by the system's command
// interpreter, with two pipes to the referee. Programs are never waited for
// or signalled here: they see their input end when the referee closes its
// ends (the StreamSet that opened them goes) or is gone.
#pragma once

#include <string>

#include "channel/in_stream.h"
#include "channel/os.h"
#include "channel/out_stream.h"
#include "channel/stream_set.h"

namespace slotduel {

struct PlayerLink {
  InStream& input;    // the program's standard output, as the referee reads it
  OutStream& output;  // the program's standard input, as the referee writes it
  // The interpreter's process id (-1 where unknown): slotduel never uses it,
  // a caller that measures or reaps its players does.
  int pid = -1;
};

// Starts `command` (the text is the interpreter's to read, unquoted), with the
// referee's standard error. The streams of its pipes belong to `streams`.
// Throws Unix_error when a pipe or the process cannot be made.
PlayerLink open_process(StreamSet& streams, const std::string& command);

// Starts a program directly, as os::start_program says. Throws Unix_error as
// open_process does.
PlayerLink open_program(StreamSet& streams, const os::ProgramStart& program);

}  // namespace slotduel
