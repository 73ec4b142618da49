// The two printed forms of a failure: the escaped one of every "Exception:"
// line and the plain, length-capped one of the top-level report.
#include "common/failure.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace slotduel {
namespace {

Failure stack_overflow() {
  Failure f;
  f.kind = FailureKind::stack_overflow;
  return f;
}

TEST(FailureText, PrintedForms) {
  struct Case {
    Failure failure;
    std::string text;      // failure_text
    std::string toplevel;  // toplevel_form
  };
  const std::vector<Case> cases = {
      {native_error(), "Native.Error", "Native.Error"},
      {app_limit_exceeded(), "Native.AppLimitExceeded", "Native.AppLimitExceeded"},
      {end_of_file(), "End_of_file", "End_of_file"},
      {sys_blocked_io(), "Sys_blocked_io", "Sys_blocked_io"},
      {out_of_memory(), "Out of memory", "Out_of_memory"},
      {stack_overflow(), "Stack overflow", "Stack_overflow"},
      {failure("input timed out"), "Failure(\"input timed out\")", "Failure(\"input timed out\")"},
      {invalid_argument("index out of bounds"), "Invalid_argument(\"index out of bounds\")",
       "Invalid_argument(\"index out of bounds\")"},
      {sys_error("Broken pipe"), "Sys_error(\"Broken pipe\")", "Sys_error(\"Broken pipe\")"},
      {failure(""), "Failure(\"\")", "Failure(\"\")"},
      // Escaping: quote, backslash, the four named controls, then every other
      // byte outside 32..126 as three decimal digits.
      {failure("q\"b\\n\nt\tr\rb\b"), R"(Failure("q\"b\\n\nt\tr\rb\b"))", "Failure(\"q\"b\\n\nt\tr\rb\b\")"},
      {failure("\xc8|\x7f|\x01|" + std::string(1, '\0') + "|\xff|~ "), R"(Failure("\200|\127|\001|\000|\255|~ "))",
       "Failure(\"\xc8|\x7f|\x01|" + std::string(1, '\0') + "|\xff|~ \")"},
      {failure("unknown card: Zero"), "Failure(\"unknown card: Zero\")", "Failure(\"unknown card: Zero\")"},
      {unix_error(11, "select"), "Unix.Unix_error(11, \"select\", \"\")", "Unix.Unix_error(11, \"select\", \"\")"},
      {unix_error(-1, "set_nonblock", "a\tb"), "Unix.Unix_error(_, \"set_nonblock\", \"a\\tb\")",
       "Unix.Unix_error(_, \"set_nonblock\", \"a\tb\")"},
      {assert_failure("src/referee/turn.cc", 61, 4), "Assert_failure(\"src/referee/turn.cc\", 61, 4)",
       "Assert_failure(\"src/referee/turn.cc\", 61, 4)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_text(c.failure), c.text);
    EXPECT_EQ(toplevel_form(c.failure), c.toplevel);
  }
}

TEST(FailureText, TopLevelFormIsCutAfter255Characters) {
  // 9 characters of `Failure("`, then the text: 246 of it fit; the closing
  // quote and parenthesis are lost.
  const std::string text(246, 'a');
  EXPECT_EQ(toplevel_form(failure(text.substr(0, 244))), "Failure(\"" + text.substr(0, 244) + "\")");
  EXPECT_EQ(toplevel_form(failure(text.substr(0, 244))).size(), 255u);
  EXPECT_EQ(toplevel_form(failure(text + "bbbb")), "Failure(\"" + text);
  // The escaped form is never cut.
  EXPECT_EQ(failure_text(failure(std::string(1000, '\n'))).size(), 2000u + 11u);
}

TEST(FailureText, CurrentFailureMapsAllocationFailures) {
  auto caught = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return current_failure();
    }
    return failure("nothing thrown");
  };
  EXPECT_EQ(failure_text(caught([] { throw std::bad_alloc(); })), "Out of memory");
  EXPECT_EQ(failure_text(caught([] { throw std::length_error("too long"); })), "Out of memory");
  EXPECT_EQ(failure_text(caught([] { throw native_error(); })), "Native.Error");
  EXPECT_THROW(caught([] { throw 42; }), int);
}

}  // namespace
}  // namespace slotduel
