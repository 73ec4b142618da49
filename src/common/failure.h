// Typed failures: what goes wrong, carried from where it is detected to the
// nearest guard (or to the top-level report). A failure is a kind plus the
// arguments that kind prints with; failure_text and toplevel_form are the only
// code that turns one into text.
#pragma once

#include <string>
#include <string_view>

namespace slotduel {

enum class FailureKind {
  native_error,          // "Native.Error": a rule violation
  app_limit_exceeded,    // "Native.AppLimitExceeded"
  failure,               // "Failure"(text)
  input_timed_out,       // "Failure"("input timed out"): a player's move took longer than its budget
  invalid_argument,      // "Invalid_argument"(text)
  end_of_file,           // "End_of_file"
  sys_error,             // "Sys_error"(operating-system text)
  sys_blocked_io,        // "Sys_blocked_io"
  unix_error,            // "Unix.Unix_error"(code, call, argument)
  assert_failure,        // "Assert_failure"(file, line, column)
  out_of_memory,         // "Out_of_memory"
  stack_overflow,        // "Stack_overflow"
};

// Thrown by value and caught by reference at the guards.
struct Failure {
  FailureKind kind = FailureKind::failure;
  std::string text;   // failure, invalid_argument, sys_error; the file of assert_failure
  int code = -1;      // unix_error: position in the error-name list, -1 when not in it
  std::string call;   // unix_error: name of the failed call
  std::string call_argument;
  int line = 0;       // assert_failure
  int column = 0;
};

Failure native_error();
Failure app_limit_exceeded();
Failure failure(std::string text);
// Prints as failure("input timed out") does, but is told apart by its kind.
Failure input_timed_out();
Failure invalid_argument(std::string text);
Failure end_of_file();
Failure sys_error(std::string text);
Failure sys_blocked_io();
// `code` is the position of the error in the list of error names, or -1.
Failure unix_error(int code, std::string call, std::string call_argument = {});
Failure assert_failure(std::string file, int line, int column);
Failure out_of_memory();
Failure stack_overflow();

// The printed form used in every "Exception: %s" line: text arguments quoted
// and escaped.
std::string failure_text(const Failure& f);

// The form of the top-level report: text arguments quoted but not escaped,
// Out_of_memory and Stack_overflow by their names, cut after 255 characters.
std::string toplevel_form(const Failure& f);

// Inside a catch block: the failure being handled, with the standard library's
// allocation failures taken as Out_of_memory. Anything else is rethrown.
Failure current_failure();

}  // namespace slotduel
